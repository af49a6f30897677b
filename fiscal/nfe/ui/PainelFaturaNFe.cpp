/*
 * Shows the instalments of one note in a grid and turns the buttons and the pop-up menu into calls
 * on fatura_. DefinirNota chooses the note and Recarregar fills parcelas_ and the grid model
 * together, in the same order, so a grid row number is also an index into parcelas_. The slip
 * handlers rely on that match to find the instalment the user means. Each handler that generates
 * something reloads afterwards, so the grid shows what fatura_ returns and not a guess made here.
 */
#include "PainelFaturaNFe.h"

#include "finance/boleto/ModuloBoleto.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

// One hook shared by all panels, empty until somebody assigns it.
std::function<void(const QString &)> TPainelFaturaNFe::OnAbrirPdf;

TPainelFaturaNFe::TPainelFaturaNFe(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados), fatura_(dados)
{
    setObjectName(QStringLiteral("PainelFaturaNFe"));
    auto *v = new QVBoxLayout(this);
    auto *linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Nº de parcelas"), this));
    edtParcelas = new QLineEdit(QStringLiteral("1"), this);
    edtParcelas->setObjectName(QStringLiteral("edtParcelas"));
    edtParcelas->setMaximumWidth(60);
    // The validator limits typing to 1 to 999, but a line edit can still be left empty;
    // BtnGerarClick passes the text on as it stands.
    edtParcelas->setValidator(new QIntValidator(1, 999, edtParcelas));
    linha->addWidget(edtParcelas);
    btGerar = new TBotaoBS(this);
    btGerar->setObjectName(QStringLiteral("BtnGerar"));
    btGerar->setText(QStringLiteral("Gerar"));
    btGerar->PorEstilo(ebPrimario);
    btGerar->setToolTip(QStringLiteral("Divide o total da nota nas parcelas"));
    linha->addWidget(btGerar);
    ckGerarContasReceber = new QCheckBox(QStringLiteral("Gerar Contas Receber "), this);
    ckGerarContasReceber->setObjectName(QStringLiteral("ckGerarContasReceber"));
    linha->addWidget(ckGerarContasReceber);
    linha->addStretch();
    btGerarBoletos = new TBotaoBS(this);
    btGerarBoletos->setObjectName(QStringLiteral("btnGerarBoleto"));
    btGerarBoletos->setText(QStringLiteral("Gerar Boletos"));
    btGerarBoletos->PorEstilo(ebInfo);
    btGerarBoletos->setToolTip(QStringLiteral("Gera o boleto de cada parcela que ainda não tem"));
    linha->addWidget(btGerarBoletos);
    v->addLayout(linha);
    grade = new QTableView(this);
    grade->setObjectName(QStringLiteral("gradeParcelas"));
    // The grid owns the model. Its four columns must stay in the order in which Recarregar builds
    // its items.
    modelo_ = new QStandardItemModel(0, 4, grade);
    modelo_->setHorizontalHeaderLabels({QStringLiteral("Parcela"), QStringLiteral("Vencimento"), QStringLiteral("Valor"), QStringLiteral("Boleto")});
    grade->setModel(modelo_);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setStretchLastSection(true);
    // Without this policy the view would not emit customContextMenuRequested, and the menu
    // connected below would not open.
    grade->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(grade, 1);
    connect(btGerar, &TBotaoBS::clicked, this, [this] { BtnGerarClick(); });
    connect(btGerarBoletos, &TBotaoBS::clicked, this, [this] { btnGerarBoletoClick(); });
    // The point arrives in viewport coordinates, hence the mapping through viewport(). It just
    // places the menu: the handlers act on the grid's current row.
    connect(grade, &QTableView::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        QAction *gerar = menu.addAction(QStringLiteral("Gerar Boleto"));
        QAction *imprimir = menu.addAction(QStringLiteral("Imprimir Boleto"));
        // exec waits for the choice and returns null when the menu is dismissed, so neither branch
        // runs.
        QAction *e = menu.exec(grade->viewport()->mapToGlobal(p));
        if (e == gerar)
            miGerarBoletoClick();
        else if (e == imprimir)
            miImprimirBoletoClick();
    });
    // Must come last: it uses the inputs and the model created above. The panel starts with no
    // note, an empty grid and disabled inputs.
    DefinirNota(0, false);
}

void TPainelFaturaNFe::DefinirNota(int codigo, bool editavel)
{
    // A code of 0 disables the inputs even when editavel is true. btGerarBoletos is not in the
    // list, so slips can still be requested for a note that is closed to editing; its handler does
    // its own checks.
    nota_ = codigo;
    for (QWidget *w : {static_cast<QWidget *>(edtParcelas), static_cast<QWidget *>(btGerar), static_cast<QWidget *>(ckGerarContasReceber)})
        w->setEnabled(editavel && codigo > 0);
    Recarregar();
}

void TPainelFaturaNFe::Recarregar()
{
    // Removing the rows keeps the header labels, which clear() on the model would drop. Grid and
    // vector are emptied before the note is tested, so switching to no note leaves nothing of the
    // previous one.
    modelo_->removeRows(0, modelo_->rowCount());
    parcelas_.clear();
    if (nota_ <= 0)
        return;
    parcelas_ = fatura_.Parcelas(nota_);
    for (const nfe::TParcelaNFe &p : parcelas_) {
        // The decimal point becomes a comma: 150.00 is shown as 150,00, with no thousands
        // separator added.
        QList<QStandardItem *> r{new QStandardItem(p.Numero), new QStandardItem(p.Vencimento.toString(QStringLiteral("dd/MM/yyyy"))),
                                 new QStandardItem(p.Valor.toString(2).replace(QLatin1Char('.'), QLatin1Char(','))),
                                 new QStandardItem(p.BoletoGerado())};
        r[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        modelo_->appendRow(r);
    }
}

void TPainelFaturaNFe::BtnGerarClick()
{
    // The method is public and can be called without a click, so the button's state is tested here
    // too; a closed note is not divided again.
    if (nota_ <= 0 || !btGerar->isEnabled())
        return;
    fatura_.GerarParcelas(nota_, edtParcelas->text(), ckGerarContasReceber->isChecked());
    Recarregar();
}

void TPainelFaturaNFe::miGerarBoletoClick()
{
    // The row is -1 when no cell is current. An instalment that already has a PDF path is skipped,
    // so the menu does not request a second slip for it.
    const int i = grade->currentIndex().row();
    if (i < 0 || size_t(i) >= parcelas_.size() || !parcelas_[size_t(i)].PathPdfBoleto.isEmpty())
        return;
    fatura_.GeraBoletoFatura(parcelas_[size_t(i)].Codigo, financeiro::boleto::dtmCBR());
    Recarregar();
}

void TPainelFaturaNFe::btnGerarBoletoClick()
{
    // Relies on the instalments as last loaded, so Recarregar must have run for this note.
    if (nota_ <= 0 || parcelas_.empty())
        return;
    fatura_.GeraBoletosDaNota(nota_, financeiro::boleto::dtmCBR());
    Recarregar();
}

void TPainelFaturaNFe::miImprimirBoletoClick()
{
    const int i = grade->currentIndex().row();
    if (i < 0 || size_t(i) >= parcelas_.size())
        return;
    const QString pdf = parcelas_[size_t(i)].PathPdfBoleto;
    // An empty path means there is no slip to show, and the click is ignored without a message. A
    // path whose file is gone does get a warning.
    if (pdf.isEmpty())
        return;
    if (!QFileInfo::exists(pdf)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O PDF do boleto não está mais em ") + pdf + QStringLiteral("."));
        return;
    }
    // The hook replaces the system viewer completely. fromLocalFile turns the path into a file
    // URL, which openUrl needs to treat it as a local file.
    if (OnAbrirPdf)
        OnAbrirPdf(pdf);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(pdf));
}

/*
 * Puts a date range and a column of report buttons in front of TAuditoriaCancelamentos, which
 * holds the rules and generates the reports. Dates travel both ways: showEvent copies them from
 * Regras to the editors, and a click copies them back before calling Gerar. The batch filter lives
 * in Regras as well, and AjustaFiltro must follow any change to it so that the window title is
 * refreshed.
 */
#include "checkout/ui/FrmAuditoriaCancelamentos.h"

#include "core/data/Dados.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vuk {

TfrmAuditoriaCancelamentos::TfrmAuditoriaCancelamentos(TDados &dados, QWidget *parent) : QDialog(parent), Regras(dados)
{
    setWindowTitle(Regras.Caption);
    auto *raiz = new QVBoxLayout(this);
    auto *periodo = new QHBoxLayout;
    periodo->addWidget(new QLabel(QStringLiteral("Período:"), this));
    dtIni = new QDateEdit(this);
    dtFim = new QDateEdit(this);
    for (QDateEdit *d : {dtIni, dtFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    periodo->addWidget(dtIni);
    periodo->addWidget(new QLabel(QStringLiteral("a"), this));
    periodo->addWidget(dtFim);
    periodo->addStretch();
    raiz->addLayout(periodo);
    raiz->addWidget(new QLabel(QStringLiteral("(Cancelamentos, estornos e sangrias)"), this));
    auto *grade = new QGridLayout;
    int linha = 0;
    for (auto r : {TAuditoriaCancelamentos::Cancelamentos, TAuditoriaCancelamentos::Ranking, TAuditoriaCancelamentos::Itens,
                   TAuditoriaCancelamentos::Estornos, TAuditoriaCancelamentos::Sangrias}) {
        auto *b = new QPushButton(TAuditoriaCancelamentos::Botao(r), this);
        b->setMinimumWidth(300);
        // `r` is captured by value because the loop variable is gone by the time of the click. The
        // dates are copied first, so Gerar works with what the editors show at that moment.
        connect(b, &QPushButton::clicked, this, [this, r] {
            Regras.dtIni = dtIni->date();
            Regras.dtFim = dtFim->date();
            Regras.Gerar(r);
        });
        grade->addWidget(b, linha, 0);
        grade->addWidget(new QLabel(TAuditoriaCancelamentos::Explicacao(r), this), linha, 1);
        ++linha;
    }
    raiz->addLayout(grade);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { reject(); });
}

void TfrmAuditoriaCancelamentos::AjustaFiltro()
{
    Regras.AjustaFiltro();
    setWindowTitle(Regras.Caption);
}

// Iniciar comes before the copy, so the editors show the dates Regras holds after it.
void TfrmAuditoriaCancelamentos::showEvent(QShowEvent *e)
{
    Regras.Iniciar();
    dtIni->setDate(Regras.dtIni);
    dtFim->setDate(Regras.dtFim);
    QDialog::showEvent(e);
}

void AbrirAuditoriaCancelamentos(TDados &dados, int lote, QWidget *parent)
{
    TfrmAuditoriaCancelamentos f(dados, parent);
    // A negative batch becomes 0, the value for no restriction.
    f.FLoteFiltro = lote > 0 ? lote : 0;
    f.AjustaFiltro();
    f.exec();
}

} // namespace vuk

/*
 * Collects the inputs of an EFD Contribuições file and runs its generation behind a progress
 * panel. The constructor chooses the data module, builds the generator over it, ties the
 * generator's callbacks to the panel and to the findings question, and only then fills the lists.
 * Screen values reach the generator through preencherEntradas(), which NomeCaminho() calls first,
 * so NomeCaminho() has to run before GeraSped(). The date handlers keep both ends of the period in
 * one month.
 */
#include "fiscal/taxfiles/ui/FrmSpedSP.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/ui/DlgAchadosSped.h"
#include "fiscal/taxfiles/ui/PainelProgressoSped.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using sped::TDadosSped;
using sped::TSpedContribuicoes;

TFrmSpedSP::TFrmSpedSP(TDados &dados, TDadosSped *dadosSped, QWidget *parent) : QDialog(parent), dados_(dados)
{
    // A module passed in stays the caller's and proprio_ remains empty; one made here is owned by
    // the form.
    if (!dadosSped) {
        proprio_ = std::make_unique<TDadosSped>(dados);
        dadosSped = proprio_.get();
    }
    sp_ = dadosSped;
    // Members are destroyed in reverse order of declaration, so geracao_ goes before proprio_, the
    // module it was built over. Keep that order in the class.
    geracao_ = std::make_unique<TSpedContribuicoes>(dados, *sp_);
    setObjectName(QStringLiteral("FrmSpedSP"));
    setWindowTitle(QStringLiteral("SPED Contribuições"));

    auto *raiz = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    cbEmpresa = new QComboBox(this);
    cbEmpresa->setObjectName(QStringLiteral("cbEmpresa"));
    cbContador = new QComboBox(this);
    cbContador->setObjectName(QStringLiteral("cbContador"));
    auto data = [this](const char *nome) {
        auto *d = new QDateEdit(this);
        d->setObjectName(QLatin1String(nome));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setDateRange(QDate(2000, 1, 1), QDate(2099, 1, 1));
        d->setCalendarPopup(true);
        return d;
    };
    dtIni = data("dtIni");
    dtFim = data("dtFim");
    auto *periodo = new QHBoxLayout;
    periodo->addWidget(dtIni);
    periodo->addWidget(new QLabel(QStringLiteral("até"), this));
    periodo->addWidget(dtFim);
    periodo->addStretch(1);
    CbTipo = new QComboBox(this);
    CbTipo->setObjectName(QStringLiteral("CbTipo"));
    CbTipo->addItems({QStringLiteral("ORIGINAL"), QStringLiteral("SUBSTITUTO")});
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(41);
    ckSemMovimento = new QCheckBox(QStringLiteral("Sem Movimento"), this);
    ckSemMovimento->setObjectName(QStringLiteral("ckSemMovimento"));
    edArq = new QLineEdit(this);
    edArq->setObjectName(QStringLiteral("edArq"));
    edArq->setReadOnly(true);
    edArq->setFocusPolicy(Qt::NoFocus);
    form->addRow(QStringLiteral("Empresa"), cbEmpresa);
    form->addRow(QStringLiteral("Contador"), cbContador);
    form->addRow(QStringLiteral("Período de"), periodo);
    form->addRow(QStringLiteral("Tipo"), CbTipo);
    form->addRow(QStringLiteral("Número do Recibo"), Edit1);
    form->addRow(QString(), ckSemMovimento);
    form->addRow(QStringLiteral("Arquivo"), edArq);
    raiz->addLayout(form);
    raiz->addStretch(1);
    auto *rodape = new QHBoxLayout;
    cxGerar = new QPushButton(QStringLiteral("F2 | Gerar"), this);
    cxGerar->setObjectName(QStringLiteral("cxGerar"));
    cxSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    cxSair->setObjectName(QStringLiteral("cxSair"));
    for (QPushButton *b : {cxGerar, cxSair}) {
        // Buttons in a QDialog are auto-default, and Enter would press one of them. Here Enter
        // moves to the next field, as keyPressEvent() arranges.
        b->setAutoDefault(false);
        b->setMinimumHeight(36);
    }
    rodape->addStretch(1);
    rodape->addWidget(cxGerar);
    rodape->addWidget(cxSair);
    raiz->addLayout(rodape);

    pnlProgresso = new TPainelProgressoSped(QStringLiteral("Gerando SPED Contribuições..."), this);
    pnlProgresso->DefinirBotoes({cxGerar, cxSair});
    // The run writes the diagnostics log; the panel shows the steps.
    TSpedContribuicoes &g = *geracao_;
    g.AoIniciar = [this](int total) { pnlProgresso->IniciarProgresso(total); };
    g.AoPasso = [this](const QString &texto, const QString &, int, int) { pnlProgresso->RegistrarPasso(texto); };
    g.AoConcluir = [this] { pnlProgresso->ConcluirProgresso(); };
    // The answer goes back to the generator: true only when the user chose to generate despite the
    // findings.
    g.AoPendencias = [this](const QVector<sped::TInconsistencia> &lista, const QString &) {
        return TDlgAchadosSped::Perguntar(this, QStringLiteral("Pre-validacao SPED Contribuições - "), TDlgAchadosSped::AvisoSpedContribuicoes(), lista);
    };

    connect(cxGerar, &QPushButton::clicked, this, [this] { cxGerarClick(); });
    connect(cxSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(dtIni, &QDateEdit::editingFinished, this, &TFrmSpedSP::dtIniExit);
    connect(dtFim, &QDateEdit::editingFinished, this, &TFrmSpedSP::dtFimExit);
    // activated is emitted only for a choice made by the user, so filling the lists further down
    // does not recompute the name for each item.
    connect(cbEmpresa, &QComboBox::activated, this, [this] { NomeCaminho(); });
    connect(cbContador, &QComboBox::activated, this, [this] { NomeCaminho(); });
    resize(560, 360);

    // Opening: the current month, the lists, the active company and the accountant 1.
    const QDate hoje = QDate::currentDate();
    // setDate() does not emit editingFinished, so neither date handler runs here. In February 2024
    // the period opens as 01/02/2024 to 29/02/2024.
    dtIni->setDate(QDate(hoje.year(), hoje.month(), 1));
    dtFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
    sp_->qryEmpresa.Abrir();
    for (sp_->qryEmpresa.Primeiro(); !sp_->qryEmpresa.Fim(); sp_->qryEmpresa.Proximo())
        cbEmpresa->addItem(sp_->qryEmpresa.Texto(QStringLiteral("FANTASIA")), sp_->qryEmpresa.Inteiro(QStringLiteral("CODIGO")));
    sp_->qryContador.Abrir();
    for (sp_->qryContador.Primeiro(); !sp_->qryContador.Fim(); sp_->qryContador.Proximo())
        cbContador->addItem(sp_->qryContador.Texto(QStringLiteral("NOME")), sp_->qryContador.Inteiro(QStringLiteral("CODIGO")));
    dados_.Conexao.commit();
    // If the active company is not in the list the index becomes -1, and preencherEntradas() then
    // takes dados_.idEmpresa directly.
    cbEmpresa->setCurrentIndex(cbEmpresa->findData(qint64(dados_.idEmpresa)));
    cbEmpresa->setEnabled(false);   // the active company only
    cbContador->setCurrentIndex(cbContador->findData(qint64(1)));
    // Last, because the name depends on the company and the dates set above.
    NomeCaminho();
}

// Defined here because the header only forward-declares TDadosSped, and unique_ptr needs the
// complete type to delete it.
TFrmSpedSP::~TFrmSpedSP() = default;

void TFrmSpedSP::preencherEntradas()
{
    TSpedContribuicoes &g = *geracao_;
    g.Empresa = cbEmpresa->currentIndex() >= 0 ? cbEmpresa->currentData().toInt() : dados_.idEmpresa;
    // With no accountant selected the generator receives 0.
    g.Contador = cbContador->currentIndex() >= 0 ? cbContador->currentData().toInt() : 0;
    g.DtIni = dtIni->date();
    g.DtFim = dtFim->date();
    g.Tipo = CbTipo->currentText();
    g.Recibo = Edit1->text();
    g.SemMovimento = ckSemMovimento->isChecked();
}

QString TFrmSpedSP::NomeCaminho()
{
    // The generator's NomeCaminho() takes no arguments and works from its own fields, so they are
    // refreshed first.
    preencherEntradas();
    const QString nome = geracao_->NomeCaminho();
    dados_.Conexao.commit();
    edArq->setText(nome);
    return nome;
}

void TFrmSpedSP::dtIniExit()
{
    const QDate d = dtIni->date();
    // The end follows the start to the last day of its month: a start of 10/04/2024 gives an end
    // of 30/04/2024, while the start keeps its day 10. Since setDate() does not emit
    // editingFinished, dtFimExit() is not set off in turn.
    dtFim->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
    NomeCaminho();
}

void TFrmSpedSP::dtFimExit()
{
    const QDate d = dtFim->date();
    // The mirror of dtIniExit(): an end of 15/03/2024 moves the start to 01/03/2024 and stays on
    // day 15 itself.
    dtIni->setDate(QDate(d.year(), d.month(), 1));
    NomeCaminho();
}

bool TFrmSpedSP::cxGerarClick()
{
    cxGerar->setEnabled(false);
    // The destructor re-enables the button on every way out, including the early returns and an
    // exception from the generator. While it is disabled F2 is ignored as well, since
    // keyPressEvent() checks it.
    struct Reabilitar {
        QPushButton *b;
        ~Reabilitar() { b->setEnabled(true); }
    } reabilitar{cxGerar};
    // Done ahead of the receipt check, so it happens even when the click is turned down there.
    geracao_->ApagarDiagnostico();
    // A substitute file needs the receipt of the one it replaces; a receipt of spaces alone counts
    // as empty.
    if (CbTipo->currentText() == u"SUBSTITUTO" && Edit1->text().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número do recibo do sped declarado anteriormente!"));
        Edit1->setFocus();
        return false;
    }
    // The type, the receipt and "Sem Movimento" have no change handlers of their own, so this call
    // is what brings their latest values to the generator.
    NomeCaminho();
    // A failure goes on to the program's failure handler; the run has closed its panel.
    if (!geracao_->GeraSped())
        return false;
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Sped Contribuições Gerado com sucesso"));
    return true;
}

void TFrmSpedSP::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dados_.CriaPastas();
    dados_.vForm = this;
}

void TFrmSpedSP::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The panel is in no layout, so while it is visible it has to be stretched over the form by
    // hand.
    if (pnlProgresso->isVisible())
        pnlProgresso->setGeometry(rect());
}

void TFrmSpedSP::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        if (cxGerar->isEnabled())
            cxGerar->click();
        return;
    case Qt::Key_Escape:
        // QDialog would close on Esc by itself. Going through the button keeps the form open while
        // "Sair" is disabled.
        if (cxSair->isEnabled())
            cxSair->click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

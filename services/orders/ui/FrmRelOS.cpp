/*
 * Lets the user pick a period and a status and builds order reports from them. The button table in
 * the constructor ties a caption to a TRelatorioOS value, and a click hands that value to Gerar.
 * Gerar checks the period when the report uses one, fills a TPedidoRelatorioOS from the fields,
 * loads the rows into a TRelatorioHtml and then shows it. The constructor sets no dates: showEvent
 * does, so code that calls Gerar on a dialog not yet shown must set dtIni and dtFim first.
 */
#include "services/orders/ui/FrmRelOS.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "ui/CampoData.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace os;

std::function<void(TRelatorioHtml &)> TfrmRelOS::OnExibir;

TfrmRelOS::TfrmRelOS(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados)
{
    setObjectName(QStringLiteral("TfrmRelOS"));
    setWindowTitle(QString::fromUtf8("Relatórios de Ordem de Serviço"));
    setFixedSize(700, 540);
    setStyleSheet(QStringLiteral("TfrmRelOS { background: #E9ECF0; }"));
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QGridLayout;
    topo->addWidget(new QLabel(QString::fromUtf8("Período de emissão - de"), this), 0, 0);
    topo->addWidget(new QLabel(QString::fromUtf8("até"), this), 0, 1);
    topo->addWidget(new QLabel(QString::fromUtf8("Situação (relatório \"OS no Período\")"), this), 0, 2);
    dtIni = new TCampoData(this);
    dtIni->setMinimumWidth(130);
    dtFim = new TCampoData(this);
    dtFim->setMinimumWidth(130);
    cbSituacao = new QComboBox(this);
    // The combo's index goes into the request as Situacao, so the order of SituacoesRelatorioOS is
    // part of the contract with the report loader.
    cbSituacao->addItems(SituacoesRelatorioOS());
    topo->addWidget(dtIni, 1, 0);
    topo->addWidget(dtFim, 1, 1);
    topo->addWidget(cbSituacao, 1, 2);
    raiz->addLayout(topo);
    auto *g = new QGridLayout;
    // The position in this table is the grid row, and nome becomes the button's objectName. A new
    // report needs a row here and its own TRelatorioOS value.
    const struct {
        const char *nome, *legenda, *descricao;
        TRelatorioOS rel;
    } botoes[] = {
        {"btnRelPeriodo", "OS no Período", "Todas as OS emitidas no período, com cliente, tipo, situação e totais (serviços x peças/materiais).", TRelatorioOS::Periodo},
        {"btnRelTecnico", "Serviços por Técnico", "Produtividade: OS atendidas, serviços lançados, horas apontadas e valor por técnico.", TRelatorioOS::Tecnico},
        {"btnRelTipo", "Desempenho por Tipo de OS", "Quantidades por situação, dias médios de conclusão, ticket médio e faturamento por tipo.", TRelatorioOS::Tipo},
        {"btnRelServicos", "Serviços Mais Executados", "Ranking dos serviços por valor no período (lançamentos, quantidade e total).", TRelatorioOS::Servicos},
        {"btnRelAging", "OS em Aberto (dias)", "Posição ATUAL das OS abertas com dias de espera e previsão de entrega (ignora o período).", TRelatorioOS::Aging},
        {"btnRelComissao", "Comissão por Técnico",
         "Comissão por técnico no período (lançada, paga e em aberto), a partir dos títulos gerados na conclusão das OS.", TRelatorioOS::Comissao},
    };
    int linha = 0;
    for (const auto &b : botoes) {
        auto *bt = new QPushButton(QString::fromUtf8(b.legenda), this);
        bt->setObjectName(QLatin1String(b.nome));
        bt->setFixedSize(230, 46);
        QFont f = bt->font();
        f.setBold(true);
        bt->setFont(f);
        bt->setFocusPolicy(Qt::NoFocus);
        // Copied out because b refers into botoes, which is gone by the time a click runs the
        // lambda.
        const TRelatorioOS rel = b.rel;
        connect(bt, &QPushButton::clicked, this, [this, rel] { Gerar(rel); });
        auto *d = new QLabel(QString::fromUtf8(b.descricao), this);
        d->setWordWrap(true);
        g->addWidget(bt, linha, 0);
        g->addWidget(d, linha, 1);
        ++linha;
    }
    raiz->addLayout(g);
    raiz->addStretch(1);
    // Esc closes the form, also from a date field.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] { reject(); });
}

// Setting the fields here rather than in the constructor makes a reused dialog start again from
// the current month. Opened on 17 March, it shows 1 March to 17 March and the first status.
void TfrmRelOS::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    const QDate hoje = QDate::currentDate();
    dtIni->SetData(QDate(hoje.year(), hoje.month(), 1));
    dtFim->SetData(hoje);
    cbSituacao->setCurrentIndex(0);
}

bool TfrmRelOS::PeriodoValido()
{
    // The os:: prefix is needed: inside the class the plain name finds this method, not the free
    // function.
    if (os::PeriodoValido(dtIni->Data(), dtFim->Data()))
        return true;
    TDialogo::Avisar(QString::fromUtf8("Atenção"), TextoPeriodoInvalido());
    return false;
}

QString TfrmRelOS::SubtituloPeriodo() const
{
    return os::SubtituloPeriodo(dtIni->Data(), dtFim->Data(), (d_.qryEmpresa.Ativa() && !d_.qryEmpresa.Vazia() ? d_.qryEmpresa.Texto(QStringLiteral("RAZAO")) : QString()));
}

void TfrmRelOS::Gerar(TRelatorioOS aRel)
{
    // A report that ignores the period skips the check, so a reversed range does not block it.
    if (UsaPeriodo(aRel) && !PeriodoValido())
        return;
    TPedidoRelatorioOS p;
    p.Relatorio = aRel;
    p.Empresa = d_.idEmpresa;
    p.Razao = (d_.qryEmpresa.Ativa() && !d_.qryEmpresa.Vazia() ? d_.qryEmpresa.Texto(QStringLiteral("RAZAO")) : QString());
    p.Ini = dtIni->Data();
    p.Fim = dtFim->Data();
    p.Situacao = cbSituacao->currentIndex();
    // The subtitle is derived from p, so the request must be complete before rel is built.
    TRelatorioHtml rel(TituloRelatorioOS(aRel), SubtituloRelatorioOS(p));
    {
        // The block ends the wait cursor before a message or the viewer opens. The destructor does
        // the restoring, so the cursor also comes back if the loading throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestaurar {
            ~TRestaurar() { QApplication::restoreOverrideCursor(); }
        } restaurar;
        CarregarRelatorioOS(p, d_.Conexao, rel);
    }
    if (rel.QtdLinhas() == 0) {
        TDialogo::Avisar(QString::fromUtf8("Atenção"), MensagemVaziaRelatorioOS(aRel));
        return;
    }
    // OnExibir is static, so one handler serves all instances of the dialog. It receives a local
    // object by reference and must finish with it before returning.
    if (OnExibir)
        OnExibir(rel);
    else
        rel.Abrir();
}

/*
 * Writes a scale load from a dialog: the user picks a folder, GerarPadraoToledo has it checked,
 * hands it to a TCargaBalanca built for the company in use and reports the outcome. Progress comes
 * back through a callback that moves the bar and the status line while the work holds the
 * interface's thread. The diagnosis uses the same class but fills an HTML report and needs no
 * folder. Standard exceptions from either one end in an error message, so the dialog stays open.
 */
#include "catalogue/ui/FrmBalanca.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/CargaBalanca.h"
#include "catalogue/ui/KitEstoque.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace balanca;

TfrmBalanca::TfrmBalanca(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TfrmBalanca"));
    setWindowTitle(QStringLiteral("Configurações de Balança"));
    resize(760, 440);
    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Atualizar Balanças"),
                                            QStringLiteral("Gera os arquivos de carga que o programa das balanças importa, com os produtos que têm "
                                                           "Cód. Balança nesta empresa."));
    auto *form = new QFormLayout;
    cbModelo = new QComboBox(this);
    cbModelo->setObjectName(QStringLiteral("cbModelo"));
    cbModelo->addItems(ModelosBalanca());
    // ModeloPadrao() gives a position in the list of models, so the items go in first: on an empty
    // combo the index would be out of range and lost.
    cbModelo->setCurrentIndex(ModeloPadrao());
    form->addRow(QStringLiteral("Modelo"), cbModelo);
    auto *linha = new QHBoxLayout;
    edtPasta = new QLineEdit(this);
    edtPasta->setObjectName(QStringLiteral("edtPasta"));
    auto *escolher = new QToolButton(this);
    escolher->setText(QStringLiteral("..."));
    linha->addWidget(kitestoque::Caixa(edtPasta), 1);
    linha->addWidget(escolher);
    form->addRow(QStringLiteral("Pasta onde serão gerados os arquivos"), linha);
    ckNutricional = new QCheckBox(QStringLiteral("Gerar Informações Nutricionais"), this);
    ckNutricional->setObjectName(QStringLiteral("ckNutricional"));
    form->addRow(QString(), ckNutricional);
    corpo->addWidget(kitestoque::Cartao(this, QStringLiteral("Carga da balança"), form));
    auto *botoes = new QHBoxLayout;
    btnGerar = kitestoque::Botao(this, QStringLiteral("Gerar Arquivo"), QStringLiteral("Gera a carga no formato do modelo escolhido"), ebSecundario,
                                 QString(), tmContorno);
    btnToledo = kitestoque::Botao(this, QStringLiteral("Gerar Padrao Toledo"), QStringLiteral("Gera itensmgv.txt (MGV) na pasta"), ebPrimario,
                                  kitestoque::GlExecutar);
    btnDiagnostico = kitestoque::Botao(this, QStringLiteral("Diagnóstico"), QStringLiteral("Mostra quais produtos entram na carga e por quê"), ebInfo,
                                       QString(), tmContorno);
    for (TBotaoBS *b : {btnToledo, btnGerar, btnDiagnostico})
        botoes->addWidget(b);
    botoes->addStretch(1);
    corpo->addLayout(botoes);
    progresso = new QProgressBar(this);
    progresso->setValue(0);
    lbStatus = kitestoque::Rotulo(QStringLiteral("Status"), this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    corpo->addWidget(progresso);
    corpo->addWidget(lbStatus);
    corpo->addStretch(1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("Fechar"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });

    connect(escolher, &QToolButton::clicked, this, [this] {
        const QString p = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecione o diretório onde serão gerados os arquivos:"), edtPasta->text());
        // A cancelled folder dialog gives an empty string, and the folder already in the box then
        // stays.
        if (!p.isEmpty())
            edtPasta->setText(QDir::toNativeSeparators(p));
    });
    connect(btnGerar, &TBotaoBS::clicked, this, [this] { GerarArquivo(); });
    connect(btnToledo, &TBotaoBS::clicked, this, [this] { GerarPadraoToledo(); });
    connect(btnDiagnostico, &TBotaoBS::clicked, this, [this] { Diagnostico(); });
}

void TfrmBalanca::showEvent(QShowEvent *e)
{
    // The default folder goes back into the box at each show event, so a folder typed before the
    // dialog was hidden is not kept.
    edtPasta->setText(PastaPadrao());
    QDialog::showEvent(e);
}

// Reads the folder from the box and lets PreparaPasta judge it: an empty message means the folder
// can be used. Otherwise `erro` chooses between an error and a plain warning, the user is told
// here, and the caller must stop on false without a message of its own.
bool TfrmBalanca::conferirPasta(QString &pasta)
{
    pasta = edtPasta->text();
    bool erro = false;
    const QString msg = PreparaPasta(pasta, erro);
    if (!msg.isEmpty()) {
        if (erro)
            TDialogo::Erro(QStringLiteral("Falha"), msg);
        else
            TDialogo::Avisar(QStringLiteral("Falta preencher"), msg);
        return false;
    }
    // The box shows the same folder that the caller goes on to use.
    edtPasta->setText(pasta);
    return true;
}

void TfrmBalanca::habilitar(bool sim)
{
    for (TBotaoBS *b : {btnGerar, btnToledo, btnDiagnostico})
        b->setEnabled(sim);
}

void TfrmBalanca::GerarArquivo()
{
    // The component's own formats per model are not part of this version: nothing is written.
    TDialogo::Avisar(QStringLiteral("Atenção"),
                     QStringLiteral("O formato do modelo %1 ainda não é gerado por esta versão: nenhum arquivo foi gravado.").arg(cbModelo->currentText()),
                     {QStringLiteral("Use \"Gerar Padrao Toledo\" para o arquivo itensmgv.txt (MGV).")});
}

void TfrmBalanca::GerarPadraoToledo()
{
    QString pasta;
    if (!conferirPasta(pasta))
        return;
    // The buttons go off only after the folder is accepted, so the early return above has nothing
    // to switch back on.
    habilitar(false);
    TCargaBalanca carga(dados_.Conexao, dados_.idEmpresa);
    carga.Progresso = [this](int atual, int total) {
        progresso->setMaximum(total);
        // The maximum must be set before the value, because QProgressBar ignores a value out of
        // its range. With the starting maximum of 100, item 150 of 300 would not move the bar if
        // the two lines were swapped.
        progresso->setValue(atual);
        lbStatus->setText(QStringLiteral("Gerando %1 de %2").arg(atual).arg(total));
        // The load runs inside the click handler, so without this call the bar and the text would
        // not repaint until the end. User input is held back, which keeps a click or a key from
        // closing the dialog while `carga` is still working.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        const TResultadoCarga r = carga.GerarToledo(pasta, ckNutricional->isChecked());
        TLog::Info(QStringLiteral("Balanca"), QStringLiteral("carga gerada"),
                   QStringLiteral("pasta=%1 itens=%2 ignorados=%3 fora=%4").arg(pasta).arg(r.Incluidos).arg(r.Ignorados).arg(r.Fora.size()));
        lbStatus->setText(QStringLiteral("Gerado: %1").arg(r.ArquivoItens));
        QStringList fora;
        // Description and reason go in through one arg call, which replaces both in a single pass.
        // A description that itself contains "%3" therefore stays as it is instead of receiving
        // the reason.
        for (const TForaDaCarga &f : r.Fora)
            fora << QStringLiteral("%1 - %2: %3").arg(f.Codigo).arg(f.Descricao.trimmed(), f.Motivo);
        // A file with products left out is a warning; a complete one a success.
        if (fora.isEmpty() && r.Ignorados == 0)
            TDialogo::Sucesso(QStringLiteral("Pronto"), r.Mensagem());
        else
            TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem(), fora);
        // This second message follows the result message whichever kind that was, so the nutrition
        // file's path is also told when products were left out.
        if (ckNutricional->isChecked())
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Arquivo nutricional gerado em: ") + QDir::toNativeSeparators(r.ArquivoNutricao));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    // Reached after a finished load and after a caught exception alike, so a failure does not
    // leave the buttons off.
    habilitar(true);
}

void TfrmBalanca::Diagnostico()
{
    try {
        TCargaBalanca carga(dados_.Conexao, dados_.idEmpresa);
        TRelatorioHtml rel(QStringLiteral("Diagnóstico da Carga de Balança"),
                           QStringLiteral("Produtos marcados como pesados e/ou com Cód. Balança preenchido"));
        // False means that no product qualified; the report is then not opened and the notice
        // takes its place.
        if (!carga.Diagnostico(rel)) {
            TDialogo::Avisar(QStringLiteral("Atenção"),
                             QStringLiteral("Nenhum produto marcado como Pesado nem com Cód. Balança preenchido no cadastro."));
            return;
        }
        rel.Abrir();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

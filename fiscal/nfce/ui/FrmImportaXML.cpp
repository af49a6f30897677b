// "Importar XML de NFCe".
#include "FrmImportaXML.h"

#include "core/data/Dados.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmImportaXML::TfrmImportaXML(TDados &dados, TdmNFe &dm, QWidget *parent) : QDialog(parent), d_(dados), dm_(dm)
{
    setWindowTitle(QStringLiteral("Importar XML de NFCe"));
    resize(640, 480);
    auto *v = new QVBoxLayout(this);
    auto *caminho = new QGroupBox(QStringLiteral("Caminho"), this);
    auto *hc = new QHBoxLayout(caminho);
    edtNumero = new QLineEdit(caminho);
    edtNumero->setReadOnly(true);
    hc->addWidget(edtNumero);
    v->addWidget(caminho);
    auto *botoes = new QHBoxLayout;
    auto *btnImportar = new QPushButton(QStringLiteral("Importar Individual"), this);
    auto *btnTodos = new QPushButton(QStringLiteral("Importar Todos"), this);
    Button1 = new QPushButton(QStringLiteral("Processar"), this);
    botoes->addWidget(btnImportar);
    botoes->addWidget(btnTodos);
    botoes->addStretch();
    botoes->addWidget(Button1);
    v->addLayout(botoes);
    auto *abas = new QTabWidget(this);
    memLista = new QListWidget(abas);
    memLista->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBoxErro = new QListWidget(abas);
    abas->addTab(memLista, QStringLiteral("Notas"));
    ListBoxAguardando = new QListWidget(abas);
    abas->addTab(ListBoxErro, QStringLiteral("Erros"));
    abas->addTab(ListBoxAguardando, QStringLiteral("Aguardando confirmação"));
    v->addWidget(abas, 1);
    connect(btnImportar, &QPushButton::clicked, this, &TfrmImportaXML::ImportarIndividual);
    connect(btnTodos, &QPushButton::clicked, this, &TfrmImportaXML::ImportarTodos);
    connect(Button1, &QPushButton::clicked, this, &TfrmImportaXML::Processar);
    d_.vForm = this;
    d_.GetComponentes();
    ListarAguardando();
}

void TfrmImportaXML::ListarAguardando()
{
    ListBoxAguardando->clear();
    try {
        for (const nfce::TImportacaoPendente &p : nfce::ImportacoesPendentes(d_.Conexao, d_.idEmpresa))
            ListBoxAguardando->addItem(QStringLiteral("%1|%2|última tentativa %3|%4")
                                           .arg(p.Arquivo, p.Chave, p.UltimaTentativa.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                                p.UltimoMotivo));
    } catch (const std::exception &e) {
        ListBoxAguardando->addItem(QString::fromUtf8(e.what()));
    }
}

bool TfrmImportaXML::Escolher(QString &arquivo)
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que Deseja Importar XML?")))
        return false;
    arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Importar XML de NFCe"), edtNumero->text(),
                                           QStringLiteral("XML (*.xml *.XML);;Todos (*.*)"));
    if (arquivo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Arquivo inválido!"));
        return false;
    }
    return true;
}

void TfrmImportaXML::ImportarIndividual()
{
    memLista->clear();
    QString arquivo;
    if (!Escolher(arquivo))
        return;
    edtNumero->setText(QFileInfo(arquivo).absolutePath());
    memLista->addItem(QFileInfo(arquivo).fileName());
}

void TfrmImportaXML::ImportarTodos()
{
    QString arquivo;
    if (!Escolher(arquivo))
        return;
    edtNumero->setText(QFileInfo(arquivo).absolutePath());
    memLista->clear();
    memLista->addItems(nfce::ListarArquivosXML(edtNumero->text()));
}

void TfrmImportaXML::Processar()
{
    Button1->setEnabled(false);
    QStringList nomes;
    for (int i = 0; i < memLista->count(); ++i)
        nomes << memLista->item(i)->text();
    ListBoxErro->clear();
    nfce::TImportadorXMLNFCe imp(d_, dm_);
    nfce::TResultadoImportacao r;
    imp.ConfirmarPendentes(r);
    ListBoxErro->addItems(r.Erros);
    for (int i = 0; i < nomes.size(); ++i) {
        memLista->setCurrentRow(i);
        const qsizetype erros = r.Erros.size();
        imp.ProcessarArquivo(edtNumero->text(), nomes[i], r);
        ListBoxErro->addItems(r.Erros.mid(erros));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    nfce::TImportadorXMLNFCe::Registrar(r);
    ListarAguardando();
    Button1->setEnabled(true);
    const QString msg = nfce::TImportadorXMLNFCe::MensagemFinal(r);
    if (r.Erros.isEmpty() && r.Aguardando.isEmpty())
        TDialogo::Sucesso(QStringLiteral("Pronto"), msg);
    else
        TDialogo::Avisar(QStringLiteral("Pronto"), msg);
}

void TfrmImportaXML::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F3) {
        ImportarIndividual();
        return;
    }
    if (e->key() == Qt::Key_Delete && memLista->hasFocus()) {
        qDeleteAll(memLista->selectedItems());
        return;
    }
    QDialog::keyPressEvent(e);
}

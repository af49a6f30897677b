// The screen of a folder import of NF-e XML files.
#include "FrmImportacaoPasta.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "products/ClassificacaoTributaria.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QVBoxLayout>

TFrmImportacaoPasta::TFrmImportacaoPasta(TDados &dados, const QString &titulo, bool caminhoEditavel, QWidget *parent)
    : QDialog(parent), d_(dados)
{
    setWindowTitle(titulo);
    resize(680, 480);
    auto *v = new QVBoxLayout(this);
    auto *caminho = new QGroupBox(QStringLiteral("Caminho"), this);
    auto *hc = new QHBoxLayout(caminho);
    edtNumero = new QLineEdit(caminho);
    edtNumero->setReadOnly(!caminhoEditavel);
    edtNumero->setObjectName(QStringLiteral("edtNumero"));
    hc->addWidget(edtNumero);
    v->addWidget(caminho);
    auto *botoes = new QHBoxLayout;
    BotaoTodos = new QPushButton(QStringLiteral("Importar Todos"), this);
    BotaoIndividual = new QPushButton(QStringLiteral("Importar Individual"), this);
    BotaoProcessar = new QPushButton(QStringLiteral("Processar"), this);
    // QDialog lets Enter press an auto-default button. With that off, Enter in the path field ends
    // the edit without starting an import.
    for (QPushButton *b : {BotaoTodos, BotaoIndividual, BotaoProcessar})
        b->setAutoDefault(false);
    botoes->addWidget(BotaoTodos);
    botoes->addWidget(BotaoIndividual);
    botoes->addStretch();
    botoes->addWidget(BotaoProcessar);
    v->addLayout(botoes);
    Abas = new QTabWidget(this);
    memLista = new QListWidget(Abas);
    memLista->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBoxErro = new QListWidget(Abas);
    Abas->addTab(memLista, QStringLiteral("Notas"));
    Abas->addTab(ListBoxErro, QStringLiteral("Erros"));
    v->addWidget(Abas, 1);
    connect(BotaoTodos, &QPushButton::clicked, this, &TFrmImportacaoPasta::ImportarTodos);
    connect(BotaoIndividual, &QPushButton::clicked, this, &TFrmImportacaoPasta::ImportarIndividual);
    connect(BotaoProcessar, &QPushButton::clicked, this, &TFrmImportacaoPasta::Processar);
    // A read-only path changes only through the file dialog, which fills the list itself, so only
    // an editable path needs this hook on Enter or loss of focus.
    if (caminhoEditavel)
        connect(edtNumero, &QLineEdit::editingFinished, this, &TFrmImportacaoPasta::SaiuDoCaminho);
    EscolherArquivo = [this, titulo] {
        return QFileDialog::getOpenFileName(this, titulo, edtNumero->text(), QStringLiteral("XML (*.xml *.XML);;Todos (*.*)"));
    };
    d_.vForm = this;
}

bool TFrmImportacaoPasta::event(QEvent *e)
{
    // Another window may have put itself in vForm since the constructor ran, so each activation
    // claims it again.
    if (e->type() == QEvent::WindowActivate)
        d_.vForm = this;
    return QDialog::event(e);
}

// Asks for confirmation, then for a file; true guarantees a non-empty path in `arquivo`. Answering
// no ends silently, while an empty choice or an unset EscolherArquivo shows the warning.
bool TFrmImportacaoPasta::escolher(QString &arquivo)
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que Deseja Importar XML?")))
        return false;
    arquivo = EscolherArquivo ? EscolherArquivo() : QString();
    if (arquivo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Arquivo inválido!"));
        return false;
    }
    return true;
}

void TFrmImportacaoPasta::listar(const QString &pasta)
{
    memLista->clear();
    memLista->addItems(nfce::ListarArquivosXML(pasta));
}

void TFrmImportacaoPasta::ImportarTodos()
{
    QString arquivo;
    if (!escolher(arquivo))
        return;
    // The chosen file only serves to name its folder: picking /notas/a.xml puts /notas in the path
    // field and lists that folder.
    edtNumero->setText(QFileInfo(arquivo).absolutePath());
    listar(edtNumero->text());
}

void TFrmImportacaoPasta::ImportarIndividual()
{
    memLista->clear();
    QString arquivo;
    if (!escolher(arquivo))
        return;
    edtNumero->setText(QFileInfo(arquivo).absolutePath());
    memLista->addItem(QFileInfo(arquivo).fileName());
}

void TFrmImportacaoPasta::SaiuDoCaminho()
{
    QString pasta = edtNumero->text().trimmed();
    // Drops trailing separators one by one, so "/notas//" becomes "/notas" after two passes. The
    // size test keeps a lone "/" from being reduced to nothing.
    while (pasta.size() > 1 && (pasta.endsWith(u'/') || pasta.endsWith(u'\\')))
        pasta.chop(1);
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return;
    if (edtNumero->text() != pasta)
        edtNumero->setText(pasta);
    listar(pasta);
}

void TFrmImportacaoPasta::Processar()
{
    // Told once, before any file, when the company lacks what every new product of a note needs.
    try {
        const QString falta = produtos::PadraoReformaEmpresa(d_.Conexao, d_.idEmpresa).falta;
        d_.Conexao.commit();
        if (!falta.isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), falta);
            return;
        }
    } catch (const std::exception &e) {
        // A check that throws is logged and the run goes on; only a non-empty `falta` stops it.
        TLog::Erro(QStringLiteral("Importacao"), QStringLiteral("padrao da reforma da empresa"), QString::fromUtf8(e.what()));
    }
    BotaoProcessar->setEnabled(false);
    // Covers an exception out of ProcessarLista or Concluir, which would otherwise leave the
    // button disabled.
    const auto religar = qScopeGuard([this] { BotaoProcessar->setEnabled(true); });
    // Each run lists only its own failures.
    ListBoxErro->clear();
    QStringList nomes;
    // The names are copied out first, in row order, so index i in the callback below selects the
    // row of the file just handled.
    for (int i = 0; i < memLista->count(); ++i)
        nomes << memLista->item(i)->text();
    const QString pasta = edtNumero->text();
    qsizetype listados = 0;
    const nfe::TResultadoImportacaoXML r = ProcessarLista(pasta, nomes, [&](int i, const nfe::TResultadoImportacaoXML &parcial) {
        memLista->setCurrentRow(i);
        // `parcial` accumulates, so only the new tail is added: with 2 errors already shown and 3
        // in Erros, mid(2) yields just the third.
        ListBoxErro->addItems(parcial.Erros.mid(listados));
        listados = parcial.Erros.size();
        // Repaints between files while holding back clicks and keys, so the list cannot be edited
        // in the middle of a run.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!r.Erros.isEmpty())
        Abas->setCurrentWidget(ListBoxErro);
    // Enabled before Concluir so the button is already back while the closing message is open; the
    // guard repeating this later changes nothing.
    BotaoProcessar->setEnabled(true);
    Concluir(r);
}

void TFrmImportacaoPasta::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F3) {
        TeclaF3();
        return;
    }
    if (e->key() == Qt::Key_Delete && memLista->hasFocus()) {
        // Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a
        // separate list, so the deletions do not disturb the iteration.
        qDeleteAll(memLista->selectedItems());
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

/*
 * Builds the backup window and runs config::FazerBackup off the GUI thread. Executar copies the
 * connection parameters, destination and start time into a QtConcurrent task; the task sends its
 * progress through the linha signal, and the watcher's finished signal hands the result to
 * concluir. While the task runs, a second start and a close event are both refused, because the
 * task keeps using this object.
 */
#include "registers/config/ui/FrmBackup.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

TfrmBackup::TfrmBackup(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setWindowTitle(QStringLiteral(" Backup"));
    resize(720, 480);
    auto *raiz = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edtOrigem = new QLineEdit(this);
    edtOrigem->setReadOnly(true);
    form->addRow(QStringLiteral("Origem"), edtOrigem);
    edtDestino = new QLineEdit(this);
    auto *linhaDestino = new QHBoxLayout;
    linhaDestino->addWidget(edtDestino);
    btnPasta = new QPushButton(QStringLiteral("..."), this);
    btnPasta->setAutoDefault(false);
    linhaDestino->addWidget(btnPasta);
    form->addRow(QStringLiteral("Destino"), linhaDestino);
    raiz->addLayout(form);
    memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    raiz->addWidget(memo, 1);
    auto *rodape = new QHBoxLayout;
    rodape->addStretch();
    btnExecutar = new QPushButton(QStringLiteral("F10 | Executar"), this);
    btnSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    for (QPushButton *b : {btnExecutar, btnSair}) {
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    raiz->addLayout(rodape);

    const db::ConnectionParams &p = d_.Conexao.params();
    edtOrigem->setText(p.database);
    // With the engine in this program or on this computer the folder is the program's "backup";
    // with a remote server the path is typed as the server sees it.
    const bool local = p.host.isEmpty() || p.host == u"127.0.0.1" || p.host == u"localhost";
    edtDestino->setText(local ? config::PastaBackupPadrao(d_.PastaPrograma()) : QString());
    connect(btnPasta, &QPushButton::clicked, this, [this] {
        const QString inicio = edtDestino->text().trimmed().isEmpty() ? d_.PastaPrograma() : edtDestino->text();
        // Creates the default folder before the chooser opens, so it can be picked even if no
        // backup was made yet.
        QDir().mkpath(config::PastaBackupPadrao(d_.PastaPrograma()));
        const QString pasta = QFileDialog::getExistingDirectory(this, QStringLiteral("Pasta do backup"), inicio);
        if (!pasta.isEmpty())
            edtDestino->setText(pasta);
    });
    // linha is emitted on the worker thread; the queued connection makes the memo append on the
    // GUI thread, the one place where widgets may be touched.
    connect(this, &TfrmBackup::linha, memo, &QPlainTextEdit::appendPlainText, Qt::QueuedConnection);
    connect(&tarefa_, &QFutureWatcher<config::TResultadoBackup>::finished, this, [this] { concluir(tarefa_.result()); });
    connect(btnExecutar, &QPushButton::clicked, this, &TfrmBackup::Executar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);
}

// The task holds a raw pointer to this window and emits its signal, so destruction blocks until
// the task has ended.
TfrmBackup::~TfrmBackup() { tarefa_.waitForFinished(); }

bool TfrmBackup::Rodando() const { return tarefa_.isRunning(); }

void TfrmBackup::Executar()
{
    // F10 calls this directly, so the disabled button alone would not stop a second run.
    if (Rodando())
        return;
    memo->clear();
    const QString origem = edtOrigem->text().trimmed(), destino = edtDestino->text().trimmed();
    if (origem.isEmpty() || destino.isEmpty())
        return;
    btnExecutar->setEnabled(false);
    // The run uses the connection's own parameters; the text of edtOrigem is checked for being
    // empty and logged, but does not choose what is backed up.
    db::ConnectionParams p = d_.Conexao.params();
    TLog::Info(QStringLiteral("Backup"), QStringLiteral("inicio"), QStringLiteral("%1 -> %2").arg(origem, destino));
    // The stamp is taken now, when the run starts.
    const QDateTime agora = QDateTime::currentDateTime();
    // Everything but this is captured by value: the task reads no widget, and later edits to the
    // destination do not reach it.
    tarefa_.setFuture(QtConcurrent::run([this, p, destino, agora] {
        return config::FazerBackup(p, destino, [this](const QString &l) { emit linha(l); }, agora);
    }));
}

void TfrmBackup::concluir(const config::TResultadoBackup &r)
{
    // Stored before terminou goes out, so a receiver of that signal finds the new outcome here.
    Ultimo = r;
    btnExecutar->setEnabled(true);
    if (r.Ok) {
        memo->appendPlainText(QStringLiteral("Arquivo: ") + r.Arquivo);
        memo->appendPlainText(QStringLiteral("Backup concluído com sucesso!"));
        TLog::Info(QStringLiteral("Backup"), QStringLiteral("concluido"), r.Arquivo);
    } else {
        TLog::Erro(QStringLiteral("Backup"), QStringLiteral("falha"), r.Erro);
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro a gerar backup\n") + r.Erro);
    }
    emit terminou();
}

void TfrmBackup::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10) {
        Executar();
        return;
    }
    // Enter moves on to the next field and is not passed to QDialog, which could press a button
    // with it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmBackup::closeEvent(QCloseEvent *e)
{
    if (Rodando()) {
        TDialogo::Avisar(QStringLiteral("Backup"), QStringLiteral("Aguarde o fim do backup."));
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

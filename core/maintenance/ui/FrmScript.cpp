/*
 * Lays out the script window in code and ties its button to the script runner. A click sends the
 * typed text to TExecutorScript, and the message that comes back is shown under the editor.
 */
#include "core/maintenance/ui/FrmScript.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmScript::TfrmScript(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Script"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    resize(720, 480);
    auto *lay = new QVBoxLayout(this);
    lblAviso = new QLabel(QStringLiteral("ATENÇÃO!!! ANTES DE EXECUTAR O CAMANDO SQL FAÇA O BACKUP DO SISTEMA."), this);
    lblAviso->setStyleSheet(QStringLiteral("font-weight:bold; color:#D6303B;"));
    lblAviso->setWordWrap(true);
    Memo = new QPlainTextEdit(this);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    lblMensagem = new QLabel(this);
    btnExecutar = new QPushButton(QStringLiteral("Executar SQL"), this);
    lay->addWidget(lblAviso);
    lay->addWidget(Memo, 1);
    lay->addWidget(lblMensagem);
    lay->addWidget(btnExecutar, 0, Qt::AlignRight);
    connect(btnExecutar, &QPushButton::clicked, this, [this] { ExecutarSQL(); });
}

// Clears the last message first, so that an earlier result is not left standing while the new
// script runs.
bool TfrmScript::ExecutarSQL()
{
    lblMensagem->clear();
    QString mensagem;
    // The qualified name is needed: this class's own ExecutarSQL hides the inherited one.
    const bool ok = TExecutorScript::ExecutarSQL(Memo->toPlainText(), mensagem);
    lblMensagem->setText(mensagem);
    return ok;
}

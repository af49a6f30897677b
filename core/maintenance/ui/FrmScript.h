#pragma once
// The script window: the statements an administrator types and the "Executar SQL" button; the
// run and its safeguards are TExecutorScript's (core/maintenance/Script.h).

#include "core/maintenance/Script.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmScript : public QDialog, public TExecutorScript {
    Q_OBJECT
public:
    explicit TfrmScript(QWidget *parent = nullptr);

    QLabel *lblAviso = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QLabel *lblMensagem = nullptr;
    QPushButton *btnExecutar = nullptr;

    // "Executar SQL": supervisor, backup (or a second confirmation), then the script.
    // True when the script ran and was committed.
    bool ExecutarSQL();

};

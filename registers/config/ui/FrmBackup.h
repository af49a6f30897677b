#pragma once
// " Backup": backs the database up with the engine's backup service on a worker thread, its
// progress lines in the memo as they come, and says success only after the file restored.

#include "registers/config/Backup.h"

#include <QDialog>
#include <QFutureWatcher>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDados;

class TfrmBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBackup(TDados &dados, QWidget *parent = nullptr);
    ~TfrmBackup() override;
    void Executar();            // "F10 | Executar"
    bool Rodando() const;
    QLineEdit *edtOrigem = nullptr, *edtDestino = nullptr;
    QPlainTextEdit *memo = nullptr;
    QPushButton *btnExecutar = nullptr, *btnSair = nullptr, *btnPasta = nullptr;
    // The last run's outcome (tests).
    config::TResultadoBackup Ultimo;

signals:
    void linha(const QString &texto);
    void terminou();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void concluir(const config::TResultadoBackup &r);
    TDados &d_;
    QFutureWatcher<config::TResultadoBackup> tarefa_;
};

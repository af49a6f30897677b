#pragma once
// The migration window: creating it runs the whole engine (core/maintenance/Migracoes.h) and,
// when no observer is plugged in, shows the progress; the class-level state and queries are
// TMigracoes', reachable through this class as before.

#include "core/maintenance/Migracoes.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

// The window. Creating it runs the whole engine; the caller releases it right after.
class TfrmExecute : public QDialog, public TMigracoes, private TVistaMigracao {
    Q_OBJECT
public:
    explicit TfrmExecute(db::Connection &Conexao, QWidget *Owner = nullptr);
    // With the script given (tests, tools).
    TfrmExecute(db::Connection &Conexao, const QByteArray &Fonte, QWidget *Owner = nullptr);
    ~TfrmExecute() override;




    // Applies the pending migrations (part of the run).
    void ExecuteScript();

    TMotorMigracoes &Motor() { return *FMotor; }

    // Status panel.
    QWidget *pnlStatus = nullptr;
    QLabel *lblTitulo = nullptr;
    QLabel *lblEtapa = nullptr;
    QLabel *lblOperacao = nullptr;
    QProgressBar *progresso = nullptr;
    QLabel *lblTempo = nullptr;
    QPushButton *btnDetalhes = nullptr;
    QPushButton *btnFechar = nullptr;
    QPlainTextEdit *MemoLog = nullptr;
    QPlainTextEdit *MemoSql = nullptr; // loose SQL of the hidden "Atualiza" page (empty as shipped)
    QTimer *tmrTempo = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void MontaTela();
    void Roda(db::Connection &Conexao, const QByteArray &Fonte, bool FontePresente);
    void AlternaDetalhes();

    void VistaInicio(int Total, const QStringList &LogAteAgora, bool MostrarJanela) override;
    void VistaEtapa(int Etapa, int Total) override;
    void VistaOperacao(const QString &Texto) override;
    void VistaProgresso(int Percentual) override;
    void VistaLinhaLog(const QString &Linha) override;
    void VistaPararTempo() override;
    void VistaConclusao(int Erros) override;
    void VistaEventos() override;

    std::unique_ptr<TMotorMigracoes> FMotor;
    bool FFecharSolicitado = false;
    bool FRodando = false;
};

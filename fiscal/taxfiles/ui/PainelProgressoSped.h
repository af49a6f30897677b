#pragma once
// The progress panel of the SPED generation screens: a title, the step label, a bar of the
// run's steps and the log of the steps with their times. It sits over the screen's tabs while
// a run goes and keeps the screen's buttons disabled meanwhile. Each screen gives its own title
// ("Gerando SPED Fiscal...", "Gerando SPED Contribuições...").

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

class TPainelProgressoSped : public QFrame {
    Q_OBJECT
public:
    explicit TPainelProgressoSped(const QString &titulo, QWidget *parent = nullptr);

    // The widgets disabled while the panel shows (the screen's "Gerar" and "Sair").
    void DefinirBotoes(const QList<QWidget *> &botoes);
    // The text file each step is appended to ("hh:mm:ss" + two blanks + the text); empty: none.
    // A file that cannot be written is skipped.
    QString ArquivoDiagnostico;

    // Zeroes the counter, keeps the total, empties the log, "Iniciando...", the bar from 0 to the
    // total at 0; shows the panel over its siblings and disables the buttons.
    void IniciarProgresso(int total);
    // One step more (never past the total): the label and the bar follow, the timed line goes to
    // the log (caret at its end) and to the diagnostics file, and the screen repaints. Answers
    // the timed line.
    QString RegistrarPasso(const QString &texto);
    // The bar at the total, "Concluído.", a repaint; hides the panel and enables the buttons.
    void ConcluirProgresso();

    int Passo() const { return FPasso; }
    int Total() const { return FTotal; }
    QLabel *LbTitulo() const { return FTitulo; }
    QLabel *LbPasso() const { return FEtapa; }
    QProgressBar *Barra() const { return FBarra; }
    QPlainTextEdit *MemoLog() const { return FLog; }
    // The log's lines so far.
    QString TextoLog() const;

private:
    QLabel *FTitulo = nullptr;
    QLabel *FEtapa = nullptr;
    QProgressBar *FBarra = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QList<QPointer<QWidget>> FBotoes;
    int FPasso = 0;
    int FTotal = 0;
};

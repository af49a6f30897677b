/*
 * Drives the panel for a run that holds the GUI thread: a caller starts it with a total, registers
 * each step and concludes it. Those calls share the counter, the total, the bar and the list of
 * guarded buttons, and each lets the event loop run briefly so that the panel repaints. The start
 * disables the buttons and the conclusion enables them, so a started run has to be concluded.
 */
#include "fiscal/taxfiles/ui/PainelProgressoSped.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

TPainelProgressoSped::TPainelProgressoSped(const QString &titulo, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlProgresso"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(16, 12, 16, 12);
    FTitulo = new QLabel(titulo, this);
    QFont ft = FTitulo->font();
    ft.setBold(true);
    ft.setPointSize(ft.pointSize() + 3);
    FTitulo->setFont(ft);
    l->addWidget(FTitulo);
    FEtapa = new QLabel(QStringLiteral("Iniciando..."), this);
    l->addWidget(FEtapa);
    FBarra = new QProgressBar(this);
    FBarra->setTextVisible(false);
    // A range of 0 to 0 would turn the bar into Qt's moving busy indicator, hence a maximum of 1
    // even without steps.
    FBarra->setRange(0, 1);
    FBarra->setValue(0);
    l->addWidget(FBarra);
    FLog = new QPlainTextEdit(this);
    FLog->setReadOnly(true);
    FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fm(QStringLiteral("Consolas"));
    fm.setStyleHint(QFont::TypeWriter);
    fm.setPointSize(9);
    FLog->setFont(fm);
    l->addWidget(FLog, 1);
    hide();
}

void TPainelProgressoSped::DefinirBotoes(const QList<QWidget *> &botoes)
{
    FBotoes.clear();
    // QPointer turns null when its widget is destroyed, so a button that is gone by the end of the
    // run is skipped.
    for (QWidget *b : botoes)
        FBotoes << QPointer<QWidget>(b);
}

QString TPainelProgressoSped::TextoLog() const { return FLog->toPlainText(); }

void TPainelProgressoSped::IniciarProgresso(int total)
{
    FPasso = 0;
    FTotal = qMax(0, total);
    FLog->clear();
    FEtapa->setText(QStringLiteral("Iniciando..."));
    FBarra->setRange(0, qMax(1, FTotal));
    FBarra->setValue(0);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    for (const QPointer<QWidget> &b : FBotoes)
        if (b)
            b->setEnabled(false);
    // Paints the panel before the caller's work begins; clicks and keys are held back so that no
    // other action starts during the run.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString TPainelProgressoSped::RegistrarPasso(const QString &texto)
{
    // With a total of 3, a fourth call leaves the counter at 3 but still changes the label and
    // logs its line.
    if (FPasso < FTotal)
        ++FPasso;
    FEtapa->setText(texto);
    FBarra->setValue(FPasso);
    const QString linha = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + texto;
    FLog->appendPlainText(linha);
    FLog->moveCursor(QTextCursor::End);
    FLog->verticalScrollBar()->setValue(FLog->verticalScrollBar()->maximum());
    // The file is opened and closed at each step, so the earlier lines are already written if the
    // run breaks off.
    if (!ArquivoDiagnostico.isEmpty()) {
        QFile f(ArquivoDiagnostico);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            f.write((linha + QLatin1Char('\n')).toUtf8());
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return linha;
}

void TPainelProgressoSped::ConcluirProgresso()
{
    FBarra->setValue(FBarra->maximum());
    FEtapa->setText(QStringLiteral("Concluído."));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    hide();
    for (const QPointer<QWidget> &b : FBotoes)
        if (b)
            b->setEnabled(true);
}

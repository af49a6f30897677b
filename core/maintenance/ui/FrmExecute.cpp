/*
 * Runs the database migrations and shows their progress in a window that stays on top. The
 * constructors do the whole job: MontaTela builds the widgets, then Roda creates the engine,
 * passes it this dialog as its view and returns when Executar is done. The Vista methods are the
 * view's side, updating labels, bar and log. btnFechar doubles as state: while it is hidden the
 * user cannot dismiss a running update, and VistaConclusao shows it when there were errors.
 * FFecharSolicitado records that closing was asked for.
 */
#include "core/maintenance/ui/FrmExecute.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

TfrmExecute::TfrmExecute(db::Connection &Conexao, QWidget *Owner)
    : QDialog(Owner)
{
    MontaTela();
    const QByteArray fonte = RecursoMigracoes();
    // A null source is passed on as absent, while an empty but non-null one counts as present.
    Roda(Conexao, fonte, !fonte.isNull());
}

TfrmExecute::TfrmExecute(db::Connection &Conexao, const QByteArray &Fonte, QWidget *Owner)
    : QDialog(Owner)
{
    MontaTela();
    // The caller supplied the source, so it counts as present even when it is empty.
    Roda(Conexao, Fonte, true);
}

TfrmExecute::~TfrmExecute()
{
    // The engine outlives Roda and is released with the dialog, so how long the dialog object
    // lives decides when LiberaTrava is called.
    if (FMotor)
        FMotor->LiberaTrava();
}

void TfrmExecute::MontaTela()
{
    setObjectName(QStringLiteral("frmExecute"));
    setWindowTitle(QStringLiteral("Atualização do Banco de Dados"));
    // With CustomizeWindowHint and only the title requested, the title bar has no close button to
    // press during the update.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);

    auto *raiz = new QVBoxLayout(this);
    pnlStatus = new QWidget(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto *ls = new QVBoxLayout(pnlStatus);
    lblTitulo = new QLabel(pnlStatus);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    QFont ft = lblTitulo->font();
    ft.setBold(true);
    ft.setPointSize(ft.pointSize() + 2);
    lblTitulo->setFont(ft);
    lblEtapa = new QLabel(pnlStatus);
    lblEtapa->setObjectName(QStringLiteral("lblEtapa"));
    lblOperacao = new QLabel(pnlStatus);
    lblOperacao->setObjectName(QStringLiteral("lblOperacao"));
    lblOperacao->setWordWrap(true);
    progresso = new QProgressBar(pnlStatus);
    progresso->setObjectName(QStringLiteral("progresso"));
    progresso->setRange(0, 100);
    progresso->setValue(0);
    lblTempo = new QLabel(pnlStatus);
    lblTempo->setObjectName(QStringLiteral("lblTempo"));
    btnDetalhes = new QPushButton(QStringLiteral("Ver detalhes"), pnlStatus);
    btnDetalhes->setObjectName(QStringLiteral("btnDetalhes"));
    btnFechar = new QPushButton(QStringLiteral("Fechar"), pnlStatus);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnDetalhes->hide();
    btnFechar->hide();
    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnDetalhes);
    botoes->addWidget(btnFechar);
    ls->addWidget(lblTitulo);
    ls->addWidget(lblEtapa);
    ls->addWidget(lblOperacao);
    ls->addWidget(progresso);
    ls->addWidget(lblTempo);
    ls->addLayout(botoes);
    raiz->addWidget(pnlStatus);

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    QFont mono(QStringLiteral("Consolas"));
    // If Consolas is not installed, the hint makes Qt pick another fixed-width font.
    mono.setStyleHint(QFont::Monospace);
    MemoLog->setFont(mono);
    MemoLog->setMinimumHeight(220);
    MemoLog->hide();
    raiz->addWidget(MemoLog);

    // Hidden page "Atualiza": loose SQL applied after the script (empty as shipped).
    auto *atualiza = new QWidget(this);
    atualiza->setObjectName(QStringLiteral("Atualiza"));
    auto *la = new QVBoxLayout(atualiza);
    MemoSql = new QPlainTextEdit(atualiza);
    MemoSql->setObjectName(QStringLiteral("MemoSql"));
    la->addWidget(MemoSql);
    // The page is in no layout and never shown; Roda reads MemoSql from it, which is why MontaTela
    // must run first.
    atualiza->hide();

    tmrTempo = new QTimer(this);
    tmrTempo->setObjectName(QStringLiteral("tmrTempo"));
    tmrTempo->setInterval(1000);
    // Ticks arrive only when events are handled, so the clock can stand still during a long step
    // and then jump to the right time.
    connect(tmrTempo, &QTimer::timeout, this, [this] {
        if (!FMotor)
            return;
        const int seg = FMotor->TempoTique();
        // A negative value leaves the label as it is. 125 seconds show as 02:05, and minutes run
        // on past the hour: 3725 seconds show as 62:05.
        if (seg >= 0)
            lblTempo->setText(QStringLiteral("Tempo decorrido: %1:%2")
                                  .arg(seg / 60, 2, 10, QLatin1Char('0'))
                                  .arg(seg % 60, 2, 10, QLatin1Char('0')));
    });
    connect(btnDetalhes, &QPushButton::clicked, this, &TfrmExecute::AlternaDetalhes);
    // Only hides the window and notes the request; the wait in VistaConclusao ends through its own
    // connection to the same button.
    connect(btnFechar, &QPushButton::clicked, this, [this] {
        FFecharSolicitado = true;
        hide();
    });
    resize(520, sizeHint().height());
}

void TfrmExecute::Roda(db::Connection &Conexao, const QByteArray &Fonte, bool FontePresente)
{
    TParametrosMotor p;
    p.Fonte = Fonte;
    p.FontePresente = FontePresente;
    p.SqlAvulso = MemoSql->toPlainText();
    p.Diagnostico = FModoDiagnostico;
    p.EsperaMaxSeg = EsperaMaxSegPadrao;
    p.Observador = Observador();
    p.Vista = this;
    p.PararSolicitado = [] { return ParadaPedida(); };
    // Stored in the member before Executar starts, because the timer handler reaches the engine
    // through FMotor during the run.
    FMotor = std::make_unique<TMotorMigracoes>(Conexao, std::move(p));
    FRodando = true;
    FMotor->Executar();
    FRodando = false;
    // Comes after Executar has returned, since the engine can ask ParadaPedida until then.
    LimparParada();
    hide();
}

void TfrmExecute::ExecuteScript()
{
    if (FMotor)
        FMotor->ExecuteScript();
}

void TfrmExecute::AlternaDetalhes()
{
    // isHidden tells whether the log itself was hidden; isVisible would also be false whenever the
    // whole window is not shown.
    const bool mostrar = MemoLog->isHidden();
    MemoLog->setVisible(mostrar);
    btnDetalhes->setText(mostrar ? QStringLiteral("Ocultar detalhes") : QStringLiteral("Ver detalhes"));
    // Fits the window to its content again, so that it shrinks back when the log is hidden.
    adjustSize();
}

void TfrmExecute::keyPressEvent(QKeyEvent *e)
{
    // Swallows Esc until btnFechar is on offer, before QDialog can turn it into a reject.
    if (e->key() == Qt::Key_Escape && btnFechar->isHidden()) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmExecute::reject()
{
    if (btnFechar->isHidden())
        return; // still working: Esc does nothing
    FFecharSolicitado = true;
    // Emits rejected, which ends the wait in VistaConclusao just as btnFechar does.
    QDialog::reject();
}

void TfrmExecute::closeEvent(QCloseEvent *e)
{
    if (FRodando && btnFechar->isHidden()) {
        e->ignore(); // still working
        return;
    }
    FFecharSolicitado = true;
    QDialog::closeEvent(e);
}

void TfrmExecute::VistaInicio(int Total, const QStringList &LogAteAgora, bool MostrarJanela)
{
    // Replaces the whole text with the lines logged before the view started; later ones are
    // appended by VistaLinhaLog.
    MemoLog->setPlainText(LogAteAgora.join(QLatin1Char('\n')));
    pnlStatus->show();
    lblTitulo->setText(QStringLiteral("Atualizando estrutura do banco de dados"));
    lblEtapa->setText(QStringLiteral("Etapa: 0 de %1").arg(Total));
    lblOperacao->setText(QStringLiteral("Preparando..."));
    lblTempo->setText(QStringLiteral("Tempo decorrido: 00:00"));
    progresso->setValue(0);
    if (MostrarJanela) {
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // Centres on the area free of taskbars: with the centre at (959, 519) and a 520 x 200
            // window, the corner goes to (699, 419).
            move(g.center() - QPoint(width() / 2, height() / 2));
        }
        show();
        raise();
    }
    tmrTempo->start();
    // Lets the window paint before the engine goes on with its work.
    VistaEventos();
}

void TfrmExecute::VistaEtapa(int Etapa, int Total)
{
    lblEtapa->setText(QStringLiteral("Etapa: %1 de %2").arg(Etapa).arg(Total));
}

void TfrmExecute::VistaOperacao(const QString &Texto)
{
    lblOperacao->setText(Texto);
}

void TfrmExecute::VistaProgresso(int Percentual)
{
    // QProgressBar ignores values outside its range, so without the clamp a 101 would leave the
    // bar where it was instead of full.
    progresso->setValue(std::clamp(Percentual, 0, 100));
}

void TfrmExecute::VistaLinhaLog(const QString &Linha)
{
    MemoLog->appendPlainText(Linha);
}

void TfrmExecute::VistaPararTempo()
{
    tmrTempo->stop();
}

void TfrmExecute::VistaConclusao(int Erros)
{
    if (Erros > 0) {
        lblTitulo->setText(QStringLiteral("Atualizacao concluida com %1 migracao(oes) com erro").arg(Erros));
        lblOperacao->setText(QStringLiteral("Sera tentado de novo no proximo login - veja os detalhes"));
        btnDetalhes->show();
        btnFechar->show();
        // Drops any earlier request, so only one made from here on can skip the wait.
        FFecharSolicitado = false;
        // A run started with MostrarJanela false has no window yet, but errors have to be seen.
        if (isHidden())
            show();
        QEventLoop espera;
        // The local loop holds the engine's call here until the user closes the window, by the
        // button or by a reject.
        connect(btnFechar, &QPushButton::clicked, &espera, &QEventLoop::quit);
        connect(this, &QDialog::rejected, &espera, &QEventLoop::quit);
        // A quit sent before exec would be lost, so a request already made must skip the loop.
        if (!FFecharSolicitado)
            espera.exec();
    } else {
        lblTitulo->setText(QStringLiteral("Concluido com sucesso"));
        QEventLoop espera;
        // Keeps the success text up for 400 ms with events still handled; a sleep would freeze the
        // window before it could paint.
        QTimer::singleShot(400, &espera, &QEventLoop::quit);
        espera.exec();
    }
}

void TfrmExecute::VistaEventos()
{
    // Widgets belong to the application's thread, so events are handled only there, and not at all
    // without an application object.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}


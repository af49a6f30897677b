/*
 * Shows whether the open database can be compacted now, runs the compaction on request and ends
 * the program after a success. Reavaliar fills FPre through TManutencaoBanco::Avaliar and rebuilds
 * the panel from it; IrClick works from that same FPre, and the constructor makes the first check.
 * The compaction runs inside IrClick and reports through Registrar, which handles pending events
 * so that the window keeps painting. User input can therefore arrive in the middle of a run, and
 * FRodando is what the click, key and close handlers test to refuse it. FConcluido bars a second
 * run after a success.
 */
#include "core/maintenance/ui/CompactarBanco.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

// Empty by default, in which case IrClick leaves the application's event loop with exit code 0.
std::function<void()> TFormCompactar::AoConcluir;

namespace {
const QString VERDE = QStringLiteral("#50AF4C");
const QString VERMELHO = QStringLiteral("#D6303B");
const QString LARANJA = QStringLiteral("#E87C1A");

const QString EXPLICACAO_PADRAO = QStringLiteral(
    "Compactar o banco é uma manutenção de rotina: o sistema faz uma cópia de segurança e reconstrói o arquivo a partir "
    "dela.\r\n\r\nServe para recuperar espaço, reorganizar os índices e zerar o contador de alterações de estrutura que o "
    "Firebird mantém por tabela — e este último é o único motivo pelo qual uma atualização pode passar a falhar sempre no "
    "mesmo ponto.");
} // namespace

int TFormCompactar::Minutos(qint64 MB)
{
    // 520 MB is 10.4 and gives 10 minutes; 20 MB is 0.4, rounds to 0 and is raised to 1. A
    // negative size, shown as not measurable, also ends at 1.
    const qint64 m = qRound64(double(MB) / MB_POR_MINUTO);
    return int(std::max<qint64>(1, m));
}

// Whole megabytes up to 1023, then gigabytes with one decimal and a Brazilian decimal comma: 1536
// gives "1,5 GB". A negative value is the mark of a size that could not be measured.
QString TFormCompactar::Tamanho(qint64 MB)
{
    if (MB < 0)
        return QStringLiteral("não foi possível medir");
    if (MB < 1024)
        return QString::number(MB) + QStringLiteral(" MB");
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(MB) / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

TFormCompactar::TFormCompactar(const QString &Explicacao, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Compactar o banco de dados"));
    setFixedSize(800, 680);
    QFont f(QStringLiteral("Segoe UI"), 9);
    setFont(f);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto *cab = new QFrame(this);
    cab->setFixedHeight(58);
    cab->setStyleSheet(QStringLiteral("background:#2C5AA0; color:white;"));
    auto *lc = new QVBoxLayout(cab);
    lc->setContentsMargins(16, 6, 16, 6);
    auto *t1 = new QLabel(QStringLiteral("Compactar o banco de dados"), cab);
    t1->setStyleSheet(QStringLiteral("font-size:13pt; font-weight:bold; color:white;"));
    auto *t2 = new QLabel(QStringLiteral("Manutenção — faça com a loja fechada e o sistema fora do ar nos outros terminais"), cab);
    t2->setStyleSheet(QStringLiteral("color:white;"));
    lc->addWidget(t1);
    lc->addWidget(t2);
    lay->addWidget(cab);

    auto *corpo = new QWidget(this);
    auto *lb = new QVBoxLayout(corpo);
    lb->setContentsMargins(14, 10, 14, 10);
    FCorpo = new QPlainTextEdit(corpo);
    FCorpo->setReadOnly(true);
    FCorpo->setFrameShape(QFrame::NoFrame);
    FCorpo->setFixedHeight(150);
    FCorpo->setStyleSheet(QStringLiteral("background:transparent;"));
    // replace changes the string in place, so it works on a copy; the constant and the caller's
    // text keep their line breaks.
    FCorpo->setPlainText(QString(Explicacao.isEmpty() ? EXPLICACAO_PADRAO : Explicacao).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    auto *titulo = new QLabel(QStringLiteral("SITUAÇÃO DESTE BANCO"), corpo);
    titulo->setStyleSheet(QStringLiteral("font-weight:bold; color:grey;"));
    FSituacao = new QFrame(corpo);
    FSituacao->setFrameShape(QFrame::Box);
    FSituacao->setFixedHeight(210);
    FGrade = new QGridLayout(FSituacao);
    FGrade->setContentsMargins(14, 8, 14, 8);
    FGrade->setVerticalSpacing(4);
    FLog = new QPlainTextEdit(corpo);
    FLog->setReadOnly(true);
    // Without wrapping, each progress entry keeps to its own line, with the time in front.
    FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    FLog->setFont(QFont(QStringLiteral("Consolas"), 9));
    FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lb->addWidget(FCorpo);
    lb->addWidget(titulo);
    lb->addWidget(FSituacao);
    lb->addWidget(FLog, 1);
    lay->addWidget(corpo, 1);

    auto *rodape = new QFrame(this);
    rodape->setFixedHeight(58);
    auto *lr = new QHBoxLayout(rodape);
    lr->setContentsMargins(14, 8, 14, 8);
    FBtnIr = new QPushButton(QStringLiteral("Compactar agora"), rodape);
    FBtnRever = new QPushButton(QStringLiteral("F5 · Verificar de novo"), rodape);
    FBtnSair = new QPushButton(QStringLiteral("ESC · Fechar"), rodape);
    lr->addWidget(FBtnIr);
    lr->addWidget(FBtnRever);
    lr->addStretch(1);
    lr->addWidget(FBtnSair);
    lay->addWidget(rodape);
    connect(FBtnIr, &QPushButton::clicked, this, &TFormCompactar::IrClick);
    connect(FBtnRever, &QPushButton::clicked, this, &TFormCompactar::Reavaliar);
    connect(FBtnSair, &QPushButton::clicked, this, &TFormCompactar::reject);

    // Comes last because it fills FGrade and sets FBtnIr, which must exist by then. The dialog
    // opens with the check already made.
    Reavaliar();
}

void TFormCompactar::Linha(const QString &Rotulo, const QString &Valor, const QString &Cor)
{
    // Read before either label is added, so both land in the same new row.
    const int r = FGrade->rowCount();
    auto *l = new QLabel(Rotulo, FSituacao);
    l->setFixedWidth(150);
    l->setStyleSheet(QStringLiteral("color:grey;"));
    auto *v = new QLabel(Valor, FSituacao);
    // The panel has a fixed height and the path can be long; the tooltip keeps the whole value
    // readable.
    v->setToolTip(Valor);
    v->setWordWrap(true);
    if (!Cor.isEmpty())
        v->setStyleSheet(QStringLiteral("color:%1; font-weight:bold;").arg(Cor));
    FGrade->addWidget(l, r, 0);
    FGrade->addWidget(v, r, 1);
    // Keeps the text next to the labels, so Situacao() can return the rows without reading
    // widgets.
    FLinhas << qMakePair(Rotulo, Valor);
}

void TFormCompactar::Reavaliar()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting only the
    // item would leave the old labels in the panel under the new ones.
    while (QLayoutItem *it = FGrade->takeAt(0)) {
        delete it->widget();
        delete it;
    }
    FLinhas.clear();
    // Override cursors are stacked, so this one needs its restore. The catch below lets a failed
    // check reach it too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (Dados && Dados->Conexao.isOpen())
            FPre = TManutencaoBanco::Avaliar(Dados->Conexao);
        else {
            // A fresh TPreVoo on this path and in the catch drops the values of an earlier check,
            // so the panel does not mix old figures with the new obstacle.
            FPre = TPreVoo();
            FPre.Impedimento = QStringLiteral("O sistema não está conectado ao banco de dados.");
        }
    } catch (const std::exception &e) {
        FPre = TPreVoo();
        FPre.Impedimento = dynamic_cast<const db::Error *>(&e) ? static_cast<const db::Error &>(e).message()
                                                              : QString::fromLocal8Bit(e.what());
    }
    QApplication::restoreOverrideCursor();

    Linha(QStringLiteral("Arquivo do banco"), FPre.Caminho);
    if (FPre.Local)
        Linha(QStringLiteral("Servidor"), QStringLiteral("este computador"), VERDE);
    else
        Linha(QStringLiteral("Servidor"), FPre.Servidor.isEmpty() ? QStringLiteral("local") : FPre.Servidor, VERMELHO);
    Linha(QStringLiteral("Tamanho"), Tamanho(FPre.TamanhoMB));
    Linha(QStringLiteral("Livre no disco"), Tamanho(FPre.LivreMB));
    if (FPre.Conexoes != 0)
        Linha(QStringLiteral("Outros terminais"), QStringLiteral("%1 conectado(s): %2").arg(FPre.Conexoes).arg(FPre.QuemMais), VERMELHO);
    else
        Linha(QStringLiteral("Outros terminais"), QStringLiteral("nenhum — o banco está livre"), VERDE);
    // The warning colour and the extra row start at 10 minutes, which rounding reaches at 475 MB
    // (9.5 becomes 10); 474 MB still gives 9.
    const int min = Minutos(FPre.TamanhoMB);
    Linha(QStringLiteral("Tempo estimado"), QStringLiteral("cerca de %1 minuto(s)").arg(min), min >= 10 ? LARANJA : QString());
    if (min >= 10)
        Linha(QString(), QStringLiteral("reserve o tempo - faça fora do horário de atendimento"), LARANJA);
    if (!FPre.Pode()) {
        // The obstacle spans both columns and so bypasses Linha; it is added to FLinhas by hand,
        // with an empty label.
        auto *imp = new QLabel(FPre.Impedimento, FSituacao);
        imp->setWordWrap(true);
        imp->setStyleSheet(QStringLiteral("color:%1; font-weight:bold;").arg(VERMELHO));
        FGrade->addWidget(imp, FGrade->rowCount(), 0, 1, 2);
        FLinhas << qMakePair(QString(), FPre.Impedimento);
    }
    // The button comes back only here, and only when the check allows a run, none is in progress
    // and none has succeeded in this dialog.
    FBtnIr->setEnabled(FPre.Pode() && !FRodando && !FConcluido);
}

void TFormCompactar::Registrar(const QString &Texto)
{
    FLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + Texto);
    FLog->verticalScrollBar()->setValue(FLog->verticalScrollBar()->maximum());
    // The compaction occupies this thread, so without this the new line would not show until the
    // end. It also lets clicks and keys through, hence the FRodando tests elsewhere.
    QCoreApplication::processEvents();
}

void TFormCompactar::IrClick()
{
    // Repeats the conditions of the button's state, because the method is public and can be called
    // without the button.
    if (!FPre.Pode() || FRodando || FConcluido)
        return;
    const int min = Minutos(FPre.TamanhoMB);
    if (!TDialogo::Confirmar(
            QStringLiteral("Compactar o banco"),
            QStringLiteral("O sistema vai gerar uma cópia de segurança do banco (%1) e reconstruí-lo. Deve levar cerca de %2 "
                           "minuto(s).")
                .arg(Tamanho(FPre.TamanhoMB))
                .arg(min),
            {QStringLiteral("O banco atual NÃO é apagado: ele fica guardado ao lado, renomeado."),
             QStringLiteral("A cópia de segurança (.fbk) fica na subpasta backup."),
             QStringLiteral("Nada é trocado antes de o banco reconstruído ser aberto e conferido."),
             QStringLiteral("Ao terminar, o sistema fecha e você abre de novo.")},
            QStringLiteral("Não desligue o computador nem feche o sistema durante a operação."),
            QStringLiteral("Compactar agora"), QStringLiteral("Agora não"), false))
        return;
    // Set before the first Registrar call, since from then on events are handled while the
    // compaction is under way.
    FRodando = true;
    FBtnIr->setEnabled(false);
    FBtnRever->setEnabled(false);
    FBtnSair->setEnabled(false);
    FLog->clear();
    TLog::Passo(QStringLiteral("Banco"), QStringLiteral("compactacao iniciada pelo operador"), FPre.Caminho);
    QString antigo, erro;
    bool ok = false;
    try {
        // The callback runs during the call and writes each progress line to the log. antigo
        // receives where the previous database was kept, erro the reason of a failure.
        ok = TManutencaoBanco::Compactar(Dados->Conexao, FPre, [this](const QString &l) { Registrar(l); }, antigo, erro);
    } catch (const std::exception &e) {
        // An exception ends up as an ordinary failure. If it left this method, FRodando would stay
        // true and the dialog would refuse to close.
        erro = QString::fromLocal8Bit(e.what());
    }
    FRodando = false;
    // FBtnIr is left disabled: after a failure the operator has to check again, so a new attempt
    // starts from a fresh FPre.
    FBtnRever->setEnabled(true);
    FBtnSair->setEnabled(true);
    if (ok) {
        FConcluido = true;
        Registrar(QStringLiteral("Concluído."));
        TDialogo::Informar(QStringLiteral("Banco compactado"),
                           QStringLiteral("O banco foi reconstruído e já está no lugar. O sistema vai fechar agora — abra "
                                          "de novo para continuar."),
                           TDialogo::Linhas(QStringLiteral("O banco anterior ficou guardado em:\r\n") + antigo +
                                            QStringLiteral("\r\n\r\nPode apagá-lo depois de alguns dias de uso normal, se "
                                                           "precisar do espaço.")),
                           QStringLiteral("A atualização que estava falhando vai ser aplicada na próxima abertura."));
        // Closes the dialog before the program is told to end, so its modal loop is finished as
        // well.
        accept();
        if (AoConcluir)
            AoConcluir();
        else
            QCoreApplication::exit(0);
        return;
    }
    Registrar(QStringLiteral("FALHOU: ") + erro);
    TDialogo::Erro(QStringLiteral("Não foi possível compactar"), erro);
}

void TFormCompactar::closeEvent(QCloseEvent *e)
{
    // Covers the window's close button; ignoring the event keeps the dialog open while Compactar
    // is still calling back into it.
    if (FRodando) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFormCompactar::reject()
{
    // Esc and the close button of the footer arrive here, so the same rule is needed apart from
    // closeEvent.
    if (FRodando)
        return;
    QDialog::reject();
}

void TFormCompactar::keyPressEvent(QKeyEvent *e)
{
    // F5 in the middle of a run would query the database again and replace FPre, so both keys are
    // swallowed.
    if (FRodando && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_F5))
        return;
    if (e->key() == Qt::Key_F5) {
        Reavaliar();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CompactarBanco(const QString &Explicacao)
{
    // The dialog lives on the stack and exec blocks, so the caller goes on only after it has
    // closed.
    TFormCompactar f(Explicacao, QApplication::activeWindow());
    f.exec();
}

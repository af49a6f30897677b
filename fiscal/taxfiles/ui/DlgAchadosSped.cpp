/*
 * Shows the pre-validation findings and asks whether to generate the SPED file anyway. Perguntar
 * either puts the question through TDialogo or runs the modal window, and returns true only when
 * the answer is to generate. Copying never settles the question: in both forms the user still has
 * to cancel or go on. The two paths share the option list, the title and the findings text, and
 * both log the answer.
 */
#include "fiscal/taxfiles/ui/DlgAchadosSped.h"

#include "base/dialogo/Dialogo.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The position is the answer code: 0 copies, 1 cancels, 2 generates. The buttons, Padrao, the test
// on r and the logged value all rely on this order.
QStringList OpcoesAchados()
{
    return {QStringLiteral("Copiar pendencias"), QStringLiteral("Cancelar - vou corrigir"), QStringLiteral("Gerar mesmo assim")};
}

QString TituloAchados(const QString &prefixo, int n) { return prefixo + QString::number(n) + QStringLiteral(" pendencia(s)"); }

} // namespace

QString TDlgAchadosSped::AvisoSpedFiscal()
{
    return QStringLiteral("Foram detectadas inconsistencias nos dados que podem causar erros no PVA.\n"
                          "O sistema corrige o que e seguro, mas o ideal e ajustar o cadastro usando os SQLs abaixo. "
                          "Voce pode gerar o SPED mesmo assim.");
}

QString TDlgAchadosSped::AvisoSpedContribuicoes()
{
    return QStringLiteral("Foram detectadas inconsistencias nos dados que podem causar erros no PVA.\n"
                          "O sistema corrige o que e seguro, mas o ideal e ajustar o cadastro. Voce pode gerar o SPED mesmo assim.");
}

TDlgAchadosSped::TDlgAchadosSped(QWidget *dono, const QString &prefixoTitulo, const QString &aviso,
                                 const QVector<sped::TInconsistencia> &achados)
    : QDialog(dono, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("dlgPreValidacao"));
    setWindowTitle(TituloAchados(prefixoTitulo, int(achados.size())));
    setModal(true);
    // On a window not yet shown this only leaves a resize event pending, so resizeEvent runs after
    // FRodape and its buttons exist.
    resize(900, 600);
    setSizeGripEnabled(true);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto *topo = new QWidget(this);
    topo->setFixedHeight(56);
    // Without this the child widget would not paint the Window colour set in its palette.
    topo->setAutoFillBackground(true);
    QPalette pt = topo->palette();
    pt.setColor(QPalette::Window, QColor(250, 240, 232));
    pt.setColor(QPalette::WindowText, Qt::black);
    topo->setPalette(pt);
    auto *lt = new QVBoxLayout(topo);
    lt->setContentsMargins(12, 6, 6, 12);
    FAviso = new QLabel(aviso, topo);
    FAviso->setWordWrap(true);
    QFont fa = FAviso->font();
    fa.setPointSize(9);
    FAviso->setFont(fa);
    lt->addWidget(FAviso);
    raiz->addWidget(topo);

    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("memoPendencias"));
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fm(QStringLiteral("Consolas"));
    // If Consolas is not installed, the hint steers the font match towards another typewriter
    // face.
    fm.setStyleHint(QFont::TypeWriter);
    fm.setPointSize(9);
    FMemo->setFont(fm);
    FMemo->setPlainText(sped::TextoPendencias(achados));
    raiz->addWidget(FMemo, 1);

    FRodape = new QWidget(this);
    FRodape->setFixedHeight(48);
    const QStringList op = OpcoesAchados();
    FCopiar = new QPushButton(op[0], FRodape);
    FCancelar = new QPushButton(op[1], FRodape);
    FGerar = new QPushButton(op[2], FRodape);
    FCopiar->setAutoDefault(false);
    FCancelar->setAutoDefault(false);
    // With autoDefault off on the other two, focusing them does not take the default away from
    // FGerar, so Enter still accepts.
    FGerar->setDefault(true);
    FCopiar->setGeometry(12, 9, 160, 30);
    raiz->addWidget(FRodape);

    // The lambda picks the overload without arguments, which reads the text back from FMemo.
    connect(FCopiar, &QPushButton::clicked, this, [this] { CopiarPendencias(); });
    connect(FCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(FGerar, &QPushButton::clicked, this, &QDialog::accept);
    FGerar->setFocus();
}

void TDlgAchadosSped::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The last two buttons keep their place from the right edge.
    const int w = FRodape->width() > 0 ? FRodape->width() : width();
    // The footer has no layout, so positions are set by hand. At width 900, FCancelar spans 520 to
    // 700 and FGerar 708 to 888, leaving 12 pixels at the right.
    FCancelar->setGeometry(w - 380, 9, 180, 30);
    FGerar->setGeometry(w - 192, 9, 180, 30);
}

void TDlgAchadosSped::CopiarPendencias(const QString &texto)
{
    if (QClipboard *c = QApplication::clipboard())
        c->setText(texto);
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Pendencias copiadas para a area de transferencia."));
}

void TDlgAchadosSped::CopiarPendencias() { CopiarPendencias(FMemo->toPlainText()); }

bool TDlgAchadosSped::Perguntar(QWidget *dono, const QString &prefixoTitulo, const QString &aviso,
                                const QVector<sped::TInconsistencia> &achados)
{
    const QString titulo = TituloAchados(prefixoTitulo, int(achados.size()));
    const QStringList op = OpcoesAchados();
    // The window needs a QApplication, so a plain QCoreApplication also takes this path, as does a
    // registered responder or the absence of a window.
    if (TDialogo::TemRespondedor() || !TDialogo::TemJanela() || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QString texto = sped::TextoPendencias(achados);
        for (;;) {
            TPedidoDialogo p;
            p.Tipo = tdAviso;
            p.Titulo = titulo;
            p.Texto = aviso;
            p.Opcoes = op;
            p.Padrao = 2;
            p.Detalhes = TDialogo::Linhas(texto);
            const int r = TDialogo::Perguntar(p).Opcao;
            // Each round is logged, copies included, whereas the window path logs just the final
            // choice.
            TDialogo::RegistrarNoLog(p.Tipo, titulo, aviso, op, r);
            // Any answer other than 0 ends the loop, and all but 2 count as a refusal.
            if (r != 0)
                return r == 2;
            CopiarPendencias(texto);
        }
    }
    TDlgAchadosSped dlg(dono, prefixoTitulo, aviso, achados);
    if (dono && dono->isVisible())
        dlg.move(dono->frameGeometry().center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    const bool gerar = dlg.exec() == QDialog::Accepted;
    // Escape and the close button reject the dialog too, so they are logged as option 1.
    TDialogo::RegistrarNoLog(tdAviso, titulo, aviso, op, gerar ? 2 : 1);
    return gerar;
}

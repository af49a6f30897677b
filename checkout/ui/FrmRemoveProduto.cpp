/*
 * Lets the operator take items out of the open sale by barcode, one after another, without closing
 * the dialog. An event filter on the code field turns Enter into a call to the shared TCancelaVuk,
 * and Removidos counts the removals that succeeded.
 */
#include "checkout/ui/FrmRemoveProduto.h"

#include "checkout/CancelaVuk.h"
#include "core/data/Dados.h"
#include "ui/Dialogo.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vuk {

TFrmRemoveProduto::TFrmRemoveProduto(TCancelaVuk &cancela, QWidget *parent) : QDialog(parent), cancela_(cancela)
{
    setWindowTitle(QStringLiteral("Remover item da venda"));
    auto *raiz = new QVBoxLayout(this);
    auto *caixa = new QGroupBox(QStringLiteral(" Passe o Código de Barras "), this);
    auto *l = new QVBoxLayout(caixa);
    edtCodigo = new QLineEdit(caixa);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    QFont f = edtCodigo->font();
    f.setPointSize(14);
    edtCodigo->setFont(f);
    l->addWidget(edtCodigo);
    raiz->addWidget(caixa);
    // Uppercasing through setText sends the caret to the end, so its position is put back. setText
    // does not emit textEdited, so this handler does not call itself.
    connect(edtCodigo, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtCodigo->cursorPosition();
        edtCodigo->setText(t.toUpper());
        edtCodigo->setCursorPosition(pos);
    });
    edtCodigo->installEventFilter(this);
    resize(420, 110);
}

void TFrmRemoveProduto::remover()
{
    try {
        if (cancela_.RemoverPorCodigoBarras(edtCodigo->text()))
            ++Removidos;
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    // Reached after a removal, a refusal or a failure alike, so the next scan starts in an empty
    // field.
    edtCodigo->clear();
    edtCodigo->setFocus();
}

bool TFrmRemoveProduto::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtCodigo && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            remover();
            // Consuming Enter keeps QDialog from also treating it as a press of a default button.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

bool TFrmRemoveProduto::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && Dados)
        Dados->vForm = this;
    return QDialog::event(e);
}

} // namespace vuk

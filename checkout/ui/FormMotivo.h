#pragma once
// The reason picker of a cancellation or deletion at the checkout: a borderless window with the
// fixed reasons, an optional detail and a red error line. "Confirmar" checks the choice;
// "Cancelar", the close icon and Esc close without a reason.

#include <QDialog>
#include <QPoint>

class QLabel;
class QLineEdit;
class TBotaoBS;
class TBotaoIcone;
class TCampoLista;

namespace vuk {

class TFormMotivo : public QDialog {
public:
    TFormMotivo(const QString &titulo, const QString &pergunta, QWidget *parent = nullptr);
    static TFormMotivo *CriarCom(const QString &titulo, const QString &pergunta, QWidget *parent = nullptr);

    // The chosen reason with its detail, cut to 255; empty when none is chosen.
    QString Motivo() const;
    void Confirmar();

    TCampoLista *cbMotivo = nullptr;
    QLineEdit *edtDetalhe = nullptr;
    QLabel *lblErro = nullptr;
    TBotaoBS *btnConfirmar = nullptr, *btnCancelar = nullptr;
    TBotaoIcone *btnFechar = nullptr;
    int FTopoPergunta = 0, FTopoLista = 0, FTopoDetalhe = 0;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void erro(const QString &texto);
    bool tecla(QObject *o, QKeyEvent *e);
    QString titulo_;
    QPoint arrasto_;
    bool arrastando_ = false;
};

// Dims the active window, asks the reason and answers true with it when confirmed.
bool PedirMotivoAuditoria(const QString &titulo, const QString &pergunta, QString &motivo);

} // namespace vuk

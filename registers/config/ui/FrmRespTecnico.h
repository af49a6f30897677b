#pragma once
// "Configuração da SoftHouse": the system's title, the software house and the technical
// responsible of the fiscal documents.

#include "registers/config/RespTecnico.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TDados;

class TfrmRespTecnico : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRespTecnico(TDados &dados, QWidget *parent = nullptr);
    bool Gravar();     // "F5 | Gravar"; false when a check refused (focus on its field)
    void Cancelar();   // "Esc | Cancelar": discards both rows' edits
    QLineEdit *Edicao(const QString &rotulo) const { return porRotulo_.value(rotulo); }
    QLineEdit *edtCsrt = nullptr;
    QCheckBox *ckBloquear = nullptr;
    QPushButton *btnGravar = nullptr, *btnCancelar = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void descarregar();
    config::TRespTecnico regras_;
    QMap<QString, QLineEdit *> porRotulo_;
    QMap<QLineEdit *, QPair<bool, QString>> colunas_;   // edit -> (technical responsible?, column)
};

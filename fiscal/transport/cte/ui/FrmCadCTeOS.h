#pragma once
// "Cadastro de CTe OS": the editor of one CT-e OS row, shown modally by the CT-e OS list. Its rules
// are fiscal/transport/cte/CTeOS.h's (TEditorCTeOS); the screen shows the row and collects what is
// typed.

#include "fiscal/transport/cte/CTeOS.h"

#include <QDialog>
#include <QHash>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDados;

class TfrmCadCTeOS : public QDialog {
public:
    // codigo -1: a new CT-e OS (inserted, not yet written).
    TfrmCadCTeOS(TDados &dados, cte::TdmCTe &dm, int codigo, QWidget *pai = nullptr);
    ~TfrmCadCTeOS() override;
    cte::TEditorCTeOS &Editor() { return *ed_; }
    db::DataSet &qryCte() { return ed_->Cte; }

    // F5: read the screen, check, save and close (false: the form stays, the focus on the field).
    bool Gravar();
    void Sair();
    void OrigemEscolhida();
    void DestinoEscolhido();

    // Widgets by column of CTE_MASTER (tests fill them as a user would).
    QWidget *Campo(const QString &coluna) const { return campos_.value(coluna); }
    QPushButton *cxGravar = nullptr, *bSair = nullptr;
    QTabWidget *paginas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void montar();
    void carregarListas();
    void carregarTela();
    void lerTela();
    QComboBox *lista(const QString &coluna);
    QLineEdit *texto(const QString &coluna, int maximo = 0);

    TDados &d_;
    cte::TdmCTe &dm_;
    std::unique_ptr<cte::TEditorCTeOS> ed_;
    QHash<QString, QWidget *> campos_;
    bool gravado_ = false;
};

#pragma once
// "Lista de Serviços": the service list of the service-tax law, listed, searched, edited and
// printed. The rules are services/nfse/ListaServicos.

#include "services/nfse/ListaServicos.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class TDados;

namespace nfse {

class TfrmLCP : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLCP(TDados &dados, QWidget *pai = nullptr);
    void FiltrarLCP();
    void bbNovoClick();
    void bbAlterarClick();
    void btnGravarClick();
    void btnCancelarClick();
    void btnImpClick();
    void DBGrid1TitleClick(int coluna);

    QStackedWidget *paginas;
    QTableWidget *DBGrid1;
    QLineEdit *edtLoc, *edtCodigo, *edtNome;
    QCheckBox *chkAtivo;
    QLabel *lblLoc;
    int idx = 0;
    QString vOrdem = QStringLiteral(" ASC");
    relatorio::TTabela lista;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void titulos();
    TDados &d_;
    bool novo_ = false, editando_ = false;
};

} // namespace nfse

#pragma once
// The customer and supplier picker: a modal search over the active customers and suppliers of the
// persons register that returns one code (iCodigo, 0 when nothing was chosen). It reads only.

#include <QDialog>
#include <QVariantHash>

class QLabel;
class QLineEdit;
class QTabBar;
class TGradeBS;
namespace db { class Connection; class QueryModel; }

// The search of one field for the typed text: for CODIGO the code equal to the number typed (a text
// that is not digits finds nothing), for the others the stored value containing it. The text is a
// bound value. `vazia` when the text is blank: nothing to search.
struct TConsultaCliFor {
    QString sql;
    QVariantHash parametros;
    bool vazia = false;
};
TConsultaCliFor MontaConsultaCliFor(const QString &campo, const QString &texto, const QString &ordem);

class TfrmConsCliForNFe : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConsCliForNFe(db::Connection &conexao, QWidget *parent = nullptr);
    ~TfrmConsCliForNFe() override;

    int iCodigo = 0;                      // the chosen PESSOA.CODIGO, 0 when none
    QString FCampo = QStringLiteral("FANTASIA");
    QString FOrdem = QStringLiteral(" ASC");

    // Chooses the search field (the current one again flips the order) and searches.
    void EscolherCampo(const QString &campo);
    void Pesquisar();
    void Confirmar();
    int Linhas() const;

    QLineEdit *edtBusca = nullptr;
    TGradeBS *grdClientes = nullptr;
    QTabBar *abaCampos = nullptr;
    QLabel *lblContagem = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void alinharTitulos();
    db::Connection &c_;
    db::QueryModel *modelo_ = nullptr;
    bool aberta_ = false;
};

// Creates, shows and releases the picker; the chosen code, 0 when none.
int EscolherClienteFornecedor(db::Connection &conexao, QWidget *pai);

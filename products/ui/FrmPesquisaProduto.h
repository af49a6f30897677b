#pragma once
// "Pesquisa de Produtos": finds one product by code, barcode or description as the user types and
// hands back its code, group and sale price (zero code: nothing chosen).

#include "platform/db/Decimal.h"

#include <QDialog>
#include <memory>

namespace vuk {
class TIndiceDescricoesVuk;
}

class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class TDados;

class TfrmPesquisaProduto : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPesquisaProduto(TDados &dados, QWidget *parent = nullptr);

    int idx = 2; // 0 code, 1 barcode, 2 description
    void DefinirTexto(const QString &t);
    // What was chosen.
    int vCodProduto = 0;
    int vCodGrupo = 0;
    db::Decimal vPrecoProduto;

    void AplicarCampo(int campo);
    void Pesquisar();
    void Vincular();
    QString Status() const;
    int Linhas() const;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    QLineEdit *edPesquisa_;
    QLabel *lblDica_;
    QRadioButton *rb_[3];
    QTableWidget *grade_;
    bool aplicando_ = false;
    QVector<int> grupos_;
    QVector<db::Decimal> precos_;
    std::shared_ptr<vuk::TIndiceDescricoesVuk> indice_;
};

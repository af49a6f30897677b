#pragma once
// The two product label screens. "Impressão Etiquetas PDF" (TfrmEtiquetasFast) prints the list
// through one of the label models of the Relatorio folder, to the preview or to a printer by
// name; "Impressão Etiqueta Padrão" (TfrmEtiquetasForts) through the five standard layouts, or
// as raw lines to a label printer ("Zebra Serial"). Both take the shared label selection when
// they open.

#include "catalogue/EtiquetasProdutos.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QGroupBox;
class QHBoxLayout;
class TDados;

class TFrmEtiquetasBase : public QDialog {
    Q_OBJECT
public:
    TFrmEtiquetasBase(TDados &dados, bool padrao, QWidget *parent);

    void Pesquisar();
    void AdicionarAtual();
    void Limpar();
    void RemoverAtual();
    virtual void Imprimir() = 0;
    int TipoBusca() const;
    void PorTipoBusca(int t);
    const std::vector<etiquetas_produtos::TLinhaEtiqueta> &Lista() const { return lista_; }

    QComboBox *cbImpressoras;
    QSpinBox *edtQtdeEtq;
    QCheckBox *chkVisualizar;
    QLineEdit *edtBusca;
    QTableWidget *gridResultado, *gridLista;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;
    virtual QString Colecao() { return {}; }
    virtual void AoFechar() {}
    void mostrarLista();
    QString fantasia() const;

    TDados &d_;
    bool padrao_;
    std::vector<etiquetas_produtos::TLinhaEtiqueta> resultado_, lista_;
    QButtonGroup *tipos_;
    QGroupBox *grupoTipos_;
    QHBoxLayout *parametros_;
};

class TfrmEtiquetasFast : public TFrmEtiquetasBase {
    Q_OBJECT
public:
    explicit TfrmEtiquetasFast(TDados &dados, QWidget *parent = nullptr);
    void Imprimir() override;
    QComboBox *cbModeloEtq;

protected:
    QString Colecao() override;
    void AoFechar() override;
};

class TfrmEtiquetasForts : public TFrmEtiquetasBase {
    Q_OBJECT
public:
    explicit TfrmEtiquetasForts(TDados &dados, QWidget *parent = nullptr);
    void Imprimir() override;
    void ZebraSerial();
    QComboBox *cbTamanho, *cbPorta;
    QSpinBox *edtColunas;
};

#pragma once
// "Impressão de Etiquetas" (TfrmEtiquetas): the label print queue of the company in use. The
// product tab marks products and adds them to the queue; the queue tab lists, clears and prints
// it on a label printer with one of the layouts of the settings.

#include "catalogue/FilaEtiquetas.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class TBotaoBS;
class TDados;

class TfrmEtiquetas : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEtiquetas(TDados &dados, QWidget *parent = nullptr);

    void MostrarProdutos();      // F2
    void Limpar();               // F3
    void AbrirImpressao();       // F4
    void Adicionar();            // F6
    void Confirmar();            // "Confirmar" of the printing panel
    void CarregarFila();
    void CarregarProdutos();
    void AlternarMarca(int linha);
    void MarcarTodos(bool marcado);
    void ColunaDaFila(int coluna);
    void ColunaDosProdutos(int coluna);

    // The printer the jobs go to (tests replace its port factory).
    etiquetas::TImpressoraEtiqueta Impressora;

    QStackedWidget *paginas = nullptr;
    QTableWidget *tbFila = nullptr, *tbProdutos = nullptr;
    QLineEdit *edtBuscaFila = nullptr, *edtBuscaProduto = nullptr, *edtQuantidade = nullptr;
    QCheckBox *ckTodos = nullptr;
    QWidget *pnlImpressao = nullptr;
    QComboBox *cbEtiqueta = nullptr;
    TBotaoBS *btnConfirmar = nullptr;
    QLabel *lbBuscaFila = nullptr, *lbBuscaProduto = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void titulos(QTableWidget *t, const QStringList &nomes, int coluna);

    TDados &dados_;
    etiquetas::TFilaEtiquetas fila_;
    QList<etiquetas::TItemFila> itensFila_;
    QList<etiquetas::TProdutoMarcavel> produtos_;
    etiquetas::TBuscaFila colunaFila_ = etiquetas::TBuscaFila::Codigo, colunaProdutos_ = etiquetas::TBuscaFila::Codigo;
    bool descFila_ = false, descProdutos_ = false;
};

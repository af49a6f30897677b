#pragma once
// Import into the open sale: the small menu that chooses the kind of document and the list
// of the period that imports the chosen one. The rules are TImportacaoVuk's.
#include "checkout/ImportacaoVuk.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableWidget;
class TAbasBS;
class TBotaoBS;
class TCampoData;
class TDados;

namespace vuk {
class TVendaVuk;
}

class TfrmImportar : public QDialog {
    Q_OBJECT
public:
    TfrmImportar(TDados &dados, vuk::TVendaVuk &venda, QWidget *parent = nullptr);

    vuk::TImportacaoVuk &Regras() { return FRegras; }
    void SelecionarTipo(vuk::TTipoImportacao tipo);
    vuk::TTipoImportacao Tipo() const { return FTipo; }
    void Atualizar();
    // Imports the selected document; true when it came.
    bool Importar();

    QLabel *lblTitulo = nullptr, *lblSubtitulo = nullptr, *lblContagem = nullptr, *lblTotal = nullptr;
    QLineEdit *edtNumero = nullptr;
    TCampoData *edtDe = nullptr, *edtAte = nullptr;
    TAbasBS *abas = nullptr;
    QTableWidget *grdLista = nullptr;
    TBotaoBS *btnImportar = nullptr, *btnAtualizar = nullptr, *btnFechar = nullptr, *btnFiltrar = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool tecla(int key, QObject *origem);
    TDados &FDados;
    vuk::TImportacaoVuk FRegras;
    vuk::TTipoImportacao FTipo = vuk::TTipoImportacao::Pedido;
};

class TfrmImportarVuk : public QDialog {
    Q_OBJECT
public:
    TfrmImportarVuk(TDados &dados, vuk::TVendaVuk &venda, QWidget *parent = nullptr);
    // Opens the list on a kind, modal; the menu closes afterwards.
    void AbrirLista(vuk::TTipoImportacao tipo);
    TBotaoBS *btnPedido = nullptr, *btnOrcamento = nullptr, *btnTolvisa = nullptr, *btnFechar = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &FDados;
    vuk::TVendaVuk &FVenda;
};

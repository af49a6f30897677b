#pragma once
// The NF-e editor's import (F6): the source buttons over the number field, and the two pickers
// opened when no number is typed (quotations or service orders of a period; finished sales of a
// period). Every rule is in fiscal/nfe/ImportarNFe.h.

#include "fiscal/nfe/ImportarNFe.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDados;
class TfrmCadNFe;

class TfrmImportarNFe : public QDialog {
    Q_OBJECT
public:
    TfrmImportarNFe(TDados &dados, TfrmCadNFe &editor, QWidget *parent = nullptr);
    // Shows the screen modally over the editor.
    static void Executar(TDados &dados, TfrmCadNFe &editor);
    void Importar(nfe::TFonteImportacao fonte);

    // Asks the NFC-e's series (tests answer it).
    static std::function<bool(QString &serie)> OnPedirSerie;

    QLineEdit *edtNumero = nullptr;
    QPushButton *btnOrcamento = nullptr, *btnNFCe = nullptr, *btnDevCompra = nullptr, *btnDevVenda = nullptr, *btnOS = nullptr,
                *btnPedidoWeb = nullptr, *btnImportaNFCe = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    QPushButton *botaoDa(nfe::TFonteImportacao f) const;
    bool mostrar(const std::optional<nfe::TRecusaImportacao> &r);
    void listaVendas();
    TDados &d_;
    TfrmCadNFe &editor_;
    nfe::TImportadorNFe importador_;
};

// Quotations (Tag 2) or service orders (Tag 6) of a period; marks and imports them itself.
class TfrmListaImport : public QDialog {
    Q_OBJECT
public:
    TfrmListaImport(TDados &dados, nfe::TImportadorNFe &importador, int tag, QWidget *parent = nullptr);
    void Listar();
    void Importar();
    void Alternar(int linha);
    bool Importou() const { return importou_; }

    QDateEdit *edtInicio = nullptr, *edtFim = nullptr;
    QTableWidget *grade = nullptr;
    QLabel *lblContagem = nullptr, *lblMarcado = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void contadores();
    TDados &d_;
    nfe::TImportadorNFe &importador_;
    std::vector<nfe::TDocumentoListado> linhas_;
    std::vector<bool> marcadas_;
    bool importou_ = false;
};

// Finished sales of a period; the user marks them and the import screen brings their items.
class TfrmListaPedidoImpNFe : public QDialog {
    Q_OBJECT
public:
    TfrmListaPedidoImpNFe(TDados &dados, QWidget *parent = nullptr);
    void Carregar();
    void TituloClicado(int coluna);
    void Alternar(int linha);
    std::vector<int> Marcadas() const;

    bool bImporta = false;
    int idx = 1;
    QString vOrdem = QStringLiteral(" ASC");
    QDateEdit *edtInicio = nullptr, *edtFim = nullptr;
    QLineEdit *edtBusca = nullptr;
    QTableWidget *grade = nullptr, *gradeItens = nullptr;
    QLabel *lblContagem = nullptr, *lblMarcado = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void contadores();
    void mostrarItens();
    TDados &d_;
};

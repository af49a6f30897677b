#pragma once
// "Importar Compra em Lote": supplier NF-e XML files of a folder recorded as finished purchases
// without stock, payables, costs or prices (Fiscal > "Lote XML NF-e (Compra)"). The folder can
// also be typed in "Caminho". Rules in purchases/ImportaCompra.h.

#include "fiscal/nfe/ui/FrmImportacaoPasta.h"
#include "purchases/ImportaCompra.h"

class TDMEstoque;

class TfrmImportaCompra : public TFrmImportacaoPasta {
    Q_OBJECT
public:
    TfrmImportaCompra(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmImportaCompra() override;

    QPushButton *btnImportar = nullptr, *btnIndividual = nullptr, *Button1 = nullptr;

protected:
    nfe::TResultadoImportacaoXML ProcessarLista(const QString &pasta, const QStringList &nomes,
                                                const nfe::TAposArquivo &aposArquivo) override;
    void Concluir(const nfe::TResultadoImportacaoXML &r) override;
    void TeclaF3() override { ImportarTodos(); }

private:
    compras::TImportadorCompraXML importador_;
};

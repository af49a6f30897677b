#pragma once
// "Importar XML de NFe": the NF-e XML files the company issued, from a folder, into the invoices
// (Fiscal > "Lote XML NF-e (Venda)"). Rules in fiscal/nfe/ImportaXMLNFe.h.

#include "FrmImportacaoPasta.h"

class TDMEstoque;

class TfrmImportaXMLNFe : public TFrmImportacaoPasta {
    Q_OBJECT
public:
    TfrmImportaXMLNFe(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmImportaXMLNFe() override;

    QPushButton *btnTodos = nullptr, *btnImportar = nullptr, *SpeedButton1 = nullptr;

protected:
    nfe::TResultadoImportacaoXML ProcessarLista(const QString &pasta, const QStringList &nomes,
                                                const nfe::TAposArquivo &aposArquivo) override;
    void Concluir(const nfe::TResultadoImportacaoXML &r) override;
    void TeclaF3() override { ImportarIndividual(); }

private:
    nfe::TImportadorXMLNFe importador_;
};

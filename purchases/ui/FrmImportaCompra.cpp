// "Importar Compra em Lote".
#include "FrmImportaCompra.h"

#include "base/dialogo/Dialogo.h"

TfrmImportaCompra::TfrmImportaCompra(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : TFrmImportacaoPasta(dados, QStringLiteral("Importar Compra em Lote"), true, parent), importador_(dados, estoque)
{
    setObjectName(QStringLiteral("TfrmImportaCompra"));
    btnImportar = BotaoTodos;
    btnIndividual = BotaoIndividual;
    Button1 = BotaoProcessar;
}

TfrmImportaCompra::~TfrmImportaCompra() = default;

void TfrmImportaCompra::ProcessarArquivo(const QString &pasta, const QString &nome, nfe::TResultadoImportacaoXML &r)
{
    importador_.ProcessarArquivo(pasta, nome, r);
}

void TfrmImportaCompra::Concluir(const nfe::TResultadoImportacaoXML &r)
{
    compras::TImportadorCompraXML::Registrar(r);
    const QString titulo = compras::TImportadorCompraXML::TituloFinal(r);
    const QString msg = compras::TImportadorCompraXML::MensagemFinal(r);
    if (r.Erros.isEmpty())
        TDialogo::Sucesso(titulo, msg);
    else
        TDialogo::Avisar(titulo, msg);
}

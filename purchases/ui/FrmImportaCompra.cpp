// "Importar Compra em Lote".
#include "FrmImportaCompra.h"

#include "base/dialogo/Dialogo.h"

TfrmImportaCompra::TfrmImportaCompra(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : TFrmImportacaoPasta(dados, QStringLiteral("Importar Compra em Lote"), true, parent), importador_(dados, estoque)
{
    setObjectName(QStringLiteral("TfrmImportaCompra"));
    // These members name buttons the base class already built, so each pair points to one object
    // and must not be created or deleted here.
    btnImportar = BotaoTodos;
    btnIndividual = BotaoIndividual;
    Button1 = BotaoProcessar;
}

TfrmImportaCompra::~TfrmImportaCompra() = default;

nfe::TResultadoImportacaoXML TfrmImportaCompra::ProcessarLista(const QString &pasta, const QStringList &nomes, const nfe::TAposArquivo &aposArquivo)
{
    return importador_.Processar(pasta, nomes, aposArquivo);
}

// The texts are built from the result in either case; Erros only picks the dialog. One failed file
// among ten is enough to show the warning instead of the success message.
void TfrmImportaCompra::Concluir(const nfe::TResultadoImportacaoXML &r)
{
    const QString titulo = compras::TImportadorCompraXML::TituloFinal(r);
    const QString msg = compras::TImportadorCompraXML::MensagemFinal(r);
    if (r.Erros.isEmpty())
        TDialogo::Sucesso(titulo, msg);
    else
        TDialogo::Avisar(titulo, msg);
}

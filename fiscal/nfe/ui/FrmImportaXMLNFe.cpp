// "Importar XML de NFe".
#include "FrmImportaXMLNFe.h"

#include "base/dialogo/Dialogo.h"

TfrmImportaXMLNFe::TfrmImportaXMLNFe(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : TFrmImportacaoPasta(dados, QStringLiteral("Importar XML de NFe"), false, parent), importador_(dados, estoque)
{
    setObjectName(QStringLiteral("TfrmImportaXMLNFe"));
    // These names point at the buttons the base constructor has just built, so both sets of names
    // reach the same widgets and clicks still run the base class's handlers.
    btnTodos = BotaoTodos;
    btnImportar = BotaoIndividual;
    SpeedButton1 = BotaoProcessar;
}

TfrmImportaXMLNFe::~TfrmImportaXMLNFe() = default;

nfe::TResultadoImportacaoXML TfrmImportaXMLNFe::ProcessarLista(const QString &pasta, const QStringList &nomes, const nfe::TAposArquivo &aposArquivo)
{
    return importador_.Processar(pasta, nomes, aposArquivo);
}

void TfrmImportaXMLNFe::Concluir(const nfe::TResultadoImportacaoXML &r)
{
    const QString msg = nfe::TImportadorXMLNFe::MensagemFinal(r);
    // Success needs both conditions; JaExistentes = 1 with an empty Erros still takes the warning
    // branch.
    if (r.JaExistentes == 0 && r.Erros.isEmpty())
        TDialogo::Sucesso(QStringLiteral("Pronto"), msg);
    else
        TDialogo::Avisar(QStringLiteral("Pronto"), msg);
}

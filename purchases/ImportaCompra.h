#pragma once
// Import of a folder of supplier NF-e XML files (model 55) as finished purchases (STATUS 'F') in
// COMPRA/COMPRA_ITENS, with the supplier and the products the database does not have yet. The
// purchase carries the note's values but moves no stock, creates no payable and changes no cost
// or price (GERA_ES, GERA_CP, AJUSTA_PC, AJUSTA_PV 'N'): that is the goods entry's work. A file is
// taken only when it is an nfeProc authorised for its own key, whose signature verifies with a
// certificate of the issuer's CNPJ root and whose recipient is the active company. A key already
// recorded is skipped and counted apart; each file is one transaction.

#include "fiscal/nfe/ImportaXMLNFe.h"

class TDados;
class TDMEstoque;

namespace compras {

using nfe::TDesfechoArquivo;
using nfe::TResultadoImportacaoXML;

// CST_ICM of an item: the ICMS origin digit and the two-digit CST; "041" for an issuer in the
// Simples Nacional (CRT 1), and for CST "00" with no ICMS value.
QString CstIcmCompra(int crtEmitente, const QString &origem, const QString &cst, const db::Decimal &vICMS);
// "1102" for a supplier of the company's state, "2102" otherwise.
QString CfopCompra(const QString &ufFornecedor, const QString &ufEmpresa);

class TImportadorCompraXML {
public:
    TImportadorCompraXML(TDados &dados, TDMEstoque &estoque);

    // A run starts: the company's document, state and XML folder are read again at its first file.
    void IniciarExecucao() { empresaLida_ = false; }
    TDesfechoArquivo ImportarArquivo(const QString &caminho);
    TDesfechoArquivo Importar(const QByteArray &xml);
    TDesfechoArquivo Gravar(const nfe::TArquivoPreparado &p);
    void ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacaoXML &r);
    // The whole list as a run (nfe::ProcessarPasta), with its log line.
    TResultadoImportacaoXML Processar(const QString &pasta, const QStringList &nomes, const nfe::TAposArquivo &aposArquivo = {});
    // The summary's title and text ("Pronto" or "Importação com falhas").
    static QString TituloFinal(const TResultadoImportacaoXML &r);
    static QString MensagemFinal(const TResultadoImportacaoXML &r);
    static void Registrar(const TResultadoImportacaoXML &r);

private:
    void lerEmpresa();
    TDados &d_;
    nfe::TCadastrosImportacao cadastros_;
    bool empresaLida_ = false;
    QString cnpjEmpresa_, ufEmpresa_, pastaXml_;
};

} // namespace compras

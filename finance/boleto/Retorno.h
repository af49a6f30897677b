#pragma once
// Return files (CBR_RETORNO, CBR_RETORNO_TITULOS): the import of every *.RET of the return folder
// (letter case ignored, name order), each file in one transaction (the return, its titles, the
// settlements with their receipts and cash rows, the receivables) and moved into "BKP" after its
// commit; the processing that writes the bank's registration and write-off states into the
// receivables; the archiving.
#include "finance/boleto/ModuloBoleto.h"

#include <functional>

namespace financeiro::boleto {

class TCbrRETORNO {
public:
    TCbrRETORNO(TDados &dados, TdtmCBR &modulo);

    // Imports the folder's files; returns how many were stored. "Não" to the question about a
    // file imported before stops everything (that file and the later ones stay). Raises
    // ErroCobranca with the Part's messages; a failure inside a file leaves nothing of it and the
    // file where it was ("Erro ao processar os arquivos de retorno:\r\n" and the cause).
    int Importar();
    // Processing of an open return (one transaction); "Erro no processamento do arquivo: \r\n\r\n"
    // and the cause on failure, nothing kept.
    void Processar(int idRetorno);
    // Marks an open return archived and moves its file into "BKP" when it is still there.
    void Arquivar(int idRetorno);

    // The list and its titles (payer by the company and NBOLETO, as the import links them).
    static QString SQLLista();
    static QString SQLTitulos();
    // The printed return (Relatorio/RelRetorno.xml).
    relatorio::TRelatorio Relatorio(int idRetorno);
    // Moves a file into the "BKP" subfolder of its folder; an older file of the same name there
    // first takes the name with a point and the current millisecond.
    static void MoverParaBkp(const QString &arquivo);
    // Lower-case hexadecimal MD5 of the bytes.
    static QString Md5(const QByteArray &conteudo);

    // Called at named steps of an import ("titulo", "arquivo"); tests make it fail.
    static std::function<void(const QString &passo)> OnPontoDeGravacao;

private:
    TDados &d_;
    TdtmCBR &m_;
};

} // namespace financeiro::boleto

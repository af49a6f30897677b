#pragma once
// Import of authorised NFC-e XML files into NFCE_MASTER/NFCE_DETALHE, with the consumer as a person
// and every product not yet registered. Only an nfeProc whose protocol authorises that key (cStat
// 100 or 150), whose signature verifies and whose issuer is the active company is taken; each file
// goes in one transaction, so a failed file leaves nothing behind.

#include <QString>
#include <QStringList>
#include <stdexcept>

class TDados;

namespace nfce {

// Each accented character of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ" becomes the one at the same position of
// "AAEOUAOAEIOUÇUAAEOUAOAEIOUÇU"; every other character stays.
QString TirarAcentos(const QString &texto);
// The form products are stored and looked up in: trimmed, upper case, without accents.
QString DescricaoNormalizada(const QString &texto, int tamanho = 100);
// The names of the folder's files whose name ends in ".<anything>xml" (any case), subfolders left out.
QStringList ListarArquivosXML(const QString &pasta);

// A file that is not an authorised receipt of the active company: its reason.
class ErroImportacaoNFCe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TResultadoImportacao {
    int Importadas = 0;
    int Ignoradas = 0;            // not model 65
    QStringList Erros;            // "file|message"
};

class TImportadorXMLNFCe {
public:
    explicit TImportadorXMLNFCe(TDados &dados);
    // Imports one file; false when it is not a model-65 document (skipped). Throws with the reason.
    bool ImportarArquivo(const QString &caminho);
    // Every name of the list, under the folder; a bad file never stops the batch.
    TResultadoImportacao Processar(const QString &pasta, const QStringList &nomes);
    // "NFC-e Importado com sucesso!" or "NFC-e importadas: n. Com erro: m (veja a aba Erros)."
    static QString MensagemFinal(const TResultadoImportacao &r);

private:
    TDados &d_;
};

} // namespace nfce

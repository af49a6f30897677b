#pragma once
// Import of authorised NFC-e XML files into NFCE_MASTER/NFCE_DETALHE, with the consumer as a person
// and every product not yet registered. A file is taken as authorised only when it is an nfeProc
// of the active company whose signature verifies with a certificate of the company's CNPJ root,
// whose protocol is of this very document (digVal) and whose protocol the tax authority confirms
// when asked by the key. While the authority cannot be reached the file waits, with its XML, in
// NFCE_IMPORTACAO_PENDENTE (never in NFCE_MASTER) and is asked again at the next import run.
// Each file goes in one transaction, so a failed file leaves nothing behind.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TDados;
class TdmNFe;
namespace db { class Connection; class Transaction; }
namespace dfe { class ClienteSefaz; }

namespace nfce {

// The largest file the import reads (an NFC-e is a few dozen KB); a larger one is refused by its
// size, before it is read.
inline constexpr qint64 kTamanhoMaximoXMLNFCe = 2 * 1024 * 1024;

// Each accented character of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ" becomes the one at the same position of
// "AAEOUAOAEIOUÇUAAEOUAOAEIOUÇU"; every other character stays.
QString TirarAcentos(const QString &texto);
// The form products are stored and looked up in: trimmed, upper case, without accents.
QString DescricaoNormalizada(const QString &texto, int tamanho = 100);
// The letters and digits of a text, in upper case: a CNPJ or CPF as the imports compare it.
QString SoLetrasEDigitos(const QString &texto);
// 11 digits with the CPF mask and `tipo` "FÍSICA", 14 with the CNPJ mask and "JURÍDICA"; anything
// else empty (and `tipo` empty).
QString MascaraDocumento(const QString &digitos, QString *tipo = nullptr);
// The text of an exception as the imports' error lists show it.
QString TextoDaFalha(const std::exception &e);
// The names of the folder's files whose name ends in ".<anything>xml" (any case), subfolders left out.
QStringList ListarArquivosXML(const QString &pasta);

// A file that is not an authorised receipt of the active company: its reason.
class ErroImportacaoNFCe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TDesfechoImportacao { Importada, Ignorada, Aguardando };

struct TResultadoImportacao {
    int Importadas = 0;
    int Ignoradas = 0;            // not model 65
    QStringList Aguardando;       // "file|reason": waiting for the authority's confirmation
    QStringList Erros;            // "file|message"
};

// A file waiting in NFCE_IMPORTACAO_PENDENTE.
struct TImportacaoPendente {
    QString Chave, Arquivo, Serie, Protocolo, UltimoMotivo;
    int Numero = 0;
    QDate DataEmissao;
    db::Decimal Total;
    QDateTime DataImportacao, UltimaTentativa;
    int Tentativas = 0;
};
// The company's files waiting for confirmation, by emission date and number; with a period, only
// the ones issued in it (both dates included).
std::vector<TImportacaoPendente> ImportacoesPendentes(db::Connection &c, int empresa, const QDate &de = {},
                                                      const QDate &ate = {});
// One line per file ("<file> - NFC-e <number> série <series> de dd/mm/yyyy - chave <key>"), under
// "Arquivos importados aguardando confirmação da Sefaz (fora do fechamento):"; empty without files.
QString TextoImportacoesPendentes(const std::vector<TImportacaoPendente> &pendentes);

class TImportadorXMLNFCe {
public:
    TImportadorXMLNFCe(TDados &dados, TdmNFe &dm);
    ~TImportadorXMLNFCe();

    // Imports one file: Ignorada when it is not a model-65 document, Aguardando when the authority
    // could not be asked (the file waits; MotivoAguardando() says why). Throws with the reason.
    TDesfechoImportacao ImportarArquivo(const QString &caminho);
    QString MotivoAguardando() const { return motivoAguardando_; }
    // One file of the folder into the result; a bad file never stops the batch.
    void ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacao &r);
    // The files waiting for confirmation, asked again: a confirmed one goes into the receipts, one the
    // authority denies (or that is no longer valid) leaves the waiting table with its reason in Erros.
    void ConfirmarPendentes(TResultadoImportacao &r);
    // The waiting files first, then every name of the list under the folder.
    TResultadoImportacao Processar(const QString &pasta, const QStringList &nomes);
    // The run's counts in the operation log.
    static void Registrar(const TResultadoImportacao &r);
    // "NFC-e Importado com sucesso!" or "NFC-e importadas: n. Com erro: m (veja a aba Erros)."; the
    // files left waiting are counted after it.
    static QString MensagemFinal(const TResultadoImportacao &r);

private:
    struct Conferida;
    enum class Resposta { Confirmada, Negada, SemResposta };
    std::optional<Conferida> Conferir(const QByteArray &xml);
    Resposta Confirmar(const Conferida &n, QString &motivo);
    TDesfechoImportacao Importar(const QByteArray &xml, const QString &arquivo);
    void Gravar(const Conferida &n);
    void Aguardar(const Conferida &n, const QString &arquivo, const QString &motivo);
    void Esquecer(int codigo);

    TDados &d_;
    TdmNFe &dm_;
    std::unique_ptr<dfe::ClienteSefaz> cliente_;
    QString foraDoAr_;            // the authority failed to answer in this run: the rest wait at once
    QString motivoAguardando_;
};

} // namespace nfce

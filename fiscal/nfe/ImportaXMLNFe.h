#pragma once
// Import of a folder of NF-e XML files (model 55) that the company issued, for instance with
// another program, into NFE_MASTER/NFE_DETALHE as transmitted notes ('2'), with the customer and
// the products the database does not have yet. A file is taken only when it is an nfeProc
// authorised for its own key (cStat 100 or 150), whose signature verifies with a certificate of
// the company's CNPJ root and whose issuer is the active company. A key already recorded is left
// as it is (a cancelled note stays cancelled) and counted apart. Each file is one transaction:
// a failed file leaves nothing behind and goes to the error list with its reason.
//
// The parties and products of a file are found or registered by TCadastrosImportacao, which the
// purchase folder import shares.

#include "dfe/ConferenciaNFe.h"
#include "dfe/Documento.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class TDados;
class TDMEstoque;
namespace db { class Transaction; }

namespace nfe {

// A file that is not what the import takes: its reason.
class ErroImportacaoXML : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest file read (a note of many hundred items stays far below it).
inline constexpr qint64 kTamanhoMaximoXMLNFe = 20 * 1024 * 1024;

// 11 digits with the CPF mask and type "FÍSICA", 14 with the CNPJ mask and "JURÍDICA"; anything
// else empty (and `tipo` empty).
QString DocumentoFormatado(const QString &digitos, QString *tipo = nullptr);

// A party of the note as the import registers it.
struct TParteNota {
    QString Documento;         // digits of the CNPJ or CPF; empty for a foreign party
    QString IdEstrangeiro;     // a foreign party's document (may be empty)
    bool Estrangeiro = false;
    QString Nome, Fantasia, IE;
    dfe::Endereco Endereco;
    static TParteNota DoDestinatario(const dfe::Destinatario &d);
    static TParteNota DoEmitente(const dfe::Emitente &e);
};

enum class TPapelPessoa { Cliente, Fornecedor };

// Found or registered inside the file's transaction, so that a failed file registers nothing.
class TCadastrosImportacao {
public:
    TCadastrosImportacao(TDados &dados, TDMEstoque &estoque);

    // A person by its document (formatted as the register stores it, or in digits), a foreign
    // one by its idEstrangeiro (by name among the foreign persons when it has none); registered
    // with the document check of the person register when none is found.
    int Pessoa(const TParteNota &p, TPapelPessoa papel, db::Transaction &tx, bool *criada = nullptr);
    // A product by its description in the accent-free upper-case form on both sides (and its
    // GTIN when it has one), else the one holding its GTIN; registered through the product
    // register's rules (validator, barcode held elsewhere) when none is found. Throws
    // ErroImportacaoXML with the register's refusal.
    int Produto(const dfe::Produto &p, db::Transaction &tx, bool *criado = nullptr);

private:
    int marcaPara(const QString &ncm, db::Transaction &tx);
    TDados &d_;
    TDMEstoque &estoque_;
};

enum class TDesfechoArquivo { Importada, JaExistente, Ignorada };

struct TResultadoImportacaoXML {
    int Importadas = 0;
    int JaExistentes = 0;        // key already recorded: left untouched
    int Ignoradas = 0;           // another model: skipped silently
    QStringList Erros;           // "file|reason"
};

// Reads a file no larger than kTamanhoMaximoXMLNFe; throws ErroImportacaoXML.
QByteArray LerArquivoXML(const QString &caminho);
// The one NF-e of a file, read and with its authorisation checked (nfeProc, protocol of its key,
// signature): false, and nothing checked, when the document is not of model 55. Throws the reason.
bool LerNFeAutorizada(const QByteArray &xml, dfe::NFeConferida &nota);

// A file read and its authorisation checked, before the database is touched.
struct TArquivoPreparado {
    QString Nome;
    QByteArray Xml;
    dfe::NFeConferida Nota;
    bool OutroModelo = false;    // not model 55: skipped silently
    QString Erro;                // why it was refused; empty when it goes on
};
// LerArquivoXML and LerNFeAutorizada without the database, safe off the GUI thread.
TArquivoPreparado PrepararArquivo(const QString &pasta, const QString &nome);
TArquivoPreparado PrepararXml(const QString &nome, const QByteArray &xml);

// A folder's files in their order: each one is read and checked on a worker thread while the one
// before it is written on the calling thread (the writing is what takes the time: the disk syncs
// at each file's commit). `gravar` writes one prepared file and throws its reason; `aposArquivo`,
// when given, runs on the calling thread after each file with the result so far.
using TGravarArquivo = std::function<TDesfechoArquivo(const TArquivoPreparado &)>;
using TAposArquivo = std::function<void(int indice, const TResultadoImportacaoXML &r)>;
void ProcessarPasta(const QString &pasta, const QStringList &nomes, const TGravarArquivo &gravar, TResultadoImportacaoXML &r,
                    const TAposArquivo &aposArquivo = {});
// One file into the result: the outcome of `importar` counted, or its failure in the error list
// as "nome|reason" (a bad file never stops the run).
void ContarArquivo(const QString &nome, const std::function<TDesfechoArquivo()> &importar, TResultadoImportacaoXML &r);

class TImportadorXMLNFe {
public:
    TImportadorXMLNFe(TDados &dados, TDMEstoque &estoque);

    // A run starts: the company's document is read again at its first file.
    void IniciarExecucao() { cnpjEmpresa_.clear(); }
    // One file: Ignorada when not model 55, JaExistente when its key is recorded. Throws the reason.
    TDesfechoArquivo ImportarArquivo(const QString &caminho);
    TDesfechoArquivo Importar(const QByteArray &xml);
    TDesfechoArquivo Gravar(const TArquivoPreparado &p);
    // One file of the folder into the result; a bad file never stops the run.
    void ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacaoXML &r);
    // The whole list, as a run (ProcessarPasta), with its log line.
    TResultadoImportacaoXML Processar(const QString &pasta, const QStringList &nomes, const TAposArquivo &aposArquivo = {});
    // "NF-e Importado com sucesso!", or with files already recorded or failed
    // "NF-e importadas: n. Já existentes: k. Com erro: m (veja a aba Erros)."
    static QString MensagemFinal(const TResultadoImportacaoXML &r);
    static void Registrar(const TResultadoImportacaoXML &r);

private:
    TDados &d_;
    TCadastrosImportacao cadastros_;
    QString cnpjEmpresa_;
};

// The text of an exception as the error list shows it.
QString TextoDaFalha(const std::exception &e);

} // namespace nfe

#pragma once
// The rules of the MDF-e editor, its complements and the import of CT-e and NF-e into a
// manifest, without widgets: the new manifest's defaults and first save with its numbering, the
// save and complement tests in order, the state rule of the screen, the complements' lists with
// their additions and removals, and the import with its recipient and totals.

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <stdexcept>

class TDados;
namespace db { class Connection; }

// A refusal the screen shows as a warning: its title and text.
class TAvisoMDFe : public std::runtime_error {
public:
    TAvisoMDFe(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), Titulo(titulo), Texto(texto)
    {
    }
    QString Titulo, Texto;
};

// --- the editor ---

// The values of a new manifest's header (NUMERO_MDFE by ProximoNumeroMDFe).
QVariantHash PadroesNovoMDFe(TDados &dados);
// The first save of a new header: refused with "Já existe MDFe com esta numeração!" when the
// company and series hold its number (also when the unique index refuses a concurrent save); the
// number is computed again right before; the code is the largest plus one. Returns the code.
int InserirMDFe(TDados &dados, QVariantHash valores);
// The save's tests in order ("Falta preencher"): the first failing text, empty when all pass.
QString TesteGravacaoMDFe(db::Connection &c, int codigo);
// The tests before the complements open, in order: title and text of the first failing one.
std::pair<QString, QString> TesteComplementosMDFe(db::Connection &c, int codigo);

struct TEstadoTelaMDFe {
    bool Gravar = true;       // false when T (left as it was otherwise)
    bool Imprimir = false;    // only in T
    bool Editar = false;      // import, header, fiscal and contributor texts, insurers, totals, documents: only in A
};
TEstadoTelaMDFe AjustarTelaMDFe(const QString &situacao);

// Cargo unit choices of the editor: "KG" "1" and "TON" "2".
const QList<QPair<QString, QString>> &UnidadesCargaMDFe();

// --- the route, the insurers and their endorsements (the editor's detail tabs) ---
// Each writes and commits at once; a manifest not yet saved raises TAvisoMDFe "Grave o MDFe
// antes de incluir." and a manifest outside state A "MDFe transmitido não pode ser alterado.".
int IncluirPercursoMDFe(TDados &dados, int mdfe, const QString &uf);
int IncluirSeguradoraMDFe(TDados &dados, int mdfe);     // responsible "Emitente"
int IncluirAverbacaoMDFe(TDados &dados, int seguradora, const QString &averbacao);
// A column of one of the three (MDFE_PERCURSO UF; MDFE_SEGURADORA RESPONSAVEL, CNPJ, NOME,
// APOLICE; MDFE_AVERBACAO AVERBACAO), cut to the column's size.
void AlterarDetalheMDFe(TDados &dados, const QString &tabela, int codigo, const QString &coluna, const QString &valor);
// Removes a row; an insurer goes with its endorsements, in one commit.
void ExcluirDetalheMDFe(TDados &dados, const QString &tabela, int codigo);

// --- the complements ---

class TComplementosMDFe {
public:
    TComplementosMDFe(TDados &dados, int codigoMDFe);
    int Codigo() const { return codigo_; }
    // Loaded lists: raises TAvisoMDFe "Grave o MDFe antes de cadastrar complementos." for no
    // manifest; a database failure gives "Falha ao carregar os complementos do MDFe."... with the
    // frmExecute hint. A manifest without lotação gets its row (only the key) in memory, saved on
    // closing.
    void CarregarComplementos();
    // Outside state A the lists are read-only: nothing is added, removed or saved.
    bool SomenteLeitura() const { return somenteLeitura_; }

    int AdicionarCIOT(const QString &ciot = {}, const QString &cnpjCpf = {});
    int AdicionarValePedagio();
    int AdicionarLacre(int tipo = 0, const QString &numero = {});
    int AdicionarPagamento();
    int AdicionarComponente(int pagamento);
    // "Já existe registro bancário para este pagamento." for a second one.
    int AdicionarBanco(int pagamento);
    void Excluir(const QString &tabela, int codigo);
    // The payment, its components and bank row in one commit.
    void ExcluirPagamento(int pagamento);
    // Any column of a row of these lists (the grids' edits); saved on closing.
    void Alterar(const QString &tabela, int codigo, const QString &coluna, const QVariant &valor);
    void AlterarLotacao(const QString &coluna, const QVariant &valor);
    void SalvarLotacao();
    // The edits of the rows in edit written and committed (also before any addition or removal).
    void GravarPendentes();
    // Every list's pending edits saved, then commit.
    void Fechar();

    static const QList<QPair<QString, int>> &TiposValePedagio();   // "Nenhum" 0, "TAG" 1, "Leitura Placa" 4

private:
    int novoCodigo(const char *tabela, const char *gerador);
    void exigeEdicao();
    TDados &d_;
    int codigo_;
    bool somenteLeitura_ = true;
    bool lotacaoNova_ = false;
    QVariantHash lotacao_;
    QList<std::tuple<QString, int, QString, QVariant>> pendentes_;
};

// --- the import ---

// The manifest's totals from all its documents: QTD_CTE, VALOR_CARGA, QTD_CARGA, UNIDADE_CARGA "1";
// committed unless `gravar` is false.
void RecalcularTotaisMDFe(db::Connection &c, int codigo, bool gravar = true);

class TImportacaoMDFe {
public:
    TImportacaoMDFe(TDados &dados, int codigoMDFe);
    // "CTE" (road CT-e of the company in state T) or "NFE" (NF-e of the company transmitted, "2")
    // by number; TAvisoMDFe "Nada encontrado" when none; "Documento já incluído neste MDF-e!" for
    // a key already among the manifest's documents.
    void ImportarDoBanco(const QString &tipo, int empresa, int numero);
    // An NF-e or CT-e XML file.
    void ImportarDoXml(const QString &tipo, const QString &arquivo, int empresa);
    // The recipient with that number text (compared as stored), created when missing; its code.
    int LocalizarDestinatario(const QString &pessoa, const QString &cnpj, int codMun, const QString &uf, const QString &cep,
                              const QString &municipio, const QString &bairro, const QString &numero, const QString &endereco,
                              const QString &ie, const QString &nome, int empresa);
    // 11 digits as a CPF, 14 as a CNPJ, anything else empty.
    static QString FormataDocumento(const QString &digitos);

private:
    void incluir(const QVariantHash &cabecalho, const QString &chave, qint64 numero, int destinatario, const QVariant &valor,
                 const QVariant &peso);
    TDados &d_;
    int codigo_;
};

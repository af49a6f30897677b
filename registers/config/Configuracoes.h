#pragma once
// The settings of the active company (VENDAS_PARAMETROS, SPED_CONFIG) and the system-wide row
// (CONFIG), as the settings window edits them: opening the three rows, the secrets (never shown,
// replaced only when typed), the checks of the CSC, of the schema folder, of the certificate and of
// the defaults, the e-mail security, the app credentials, the scale-label layout and the save in
// its order. No widget here: the window (registers/config/ui) reads and writes through this class.

#include "platform/mail/EmailSMTP.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

class TDados;
namespace db { class Connection; class DataSet; }

namespace config {

// What a secret edit shows when a value is stored: the value itself never leaves the row.
QString MarcadorSegredo();

// ---- CSC (IDTOKEN / TOKEN) -----------------------------------------------------------------
enum class TFalhaCSC { fcNenhuma, fcIdNaoNumerico, fcIdLongo, fcTokenCurto };
// The check of a typed pair (trimmed): letters in the id, an id over 6 digits, a token of 15
// characters or fewer (a question: the caller may accept it).
TFalhaCSC VerificarCSC(const QString &idToken, const QString &token);
// The same through the dialog service: warnings for the id, the question for a short token.
// Returns whether the save may go on; `campo` names the edit to focus ("IDTOKEN" or "TOKEN").
bool ConferirCSC(const QString &idToken, const QString &token, QString *campo = nullptr);
// Typing in "IdToken/IdCSC": whether the character is kept.
bool AceitaTeclaIdToken(QChar c, const QString &atual, bool haSelecao);

// ---- Schema folder ---------------------------------------------------------------------------
// Empty when the folder holds nfe_v4.00.xsd; otherwise the message that names the folder.
QString ProblemaPastaSchemas(const QString &pasta);

// ---- Certificate -----------------------------------------------------------------------------
struct TCertificadoLido {
    QDateTime Validade;
    QString Cnpj, Titular;
};
// Loads the PFX with the password and checks it is of the company's CNPJ. Throws
// std::runtime_error with a message for the user (file, password, another company's CNPJ).
TCertificadoLido ConferirCertificado(const QString &arquivo, const QString &senha, const QString &cnpjEmpresa);

// ---- E-mail ---------------------------------------------------------------------------------
QStringList ItensSegurancaEmail();
// The list item of the stored pair (0 none, 1 SSL/TLS, 2 STARTTLS); "S"/"S" as the port implies.
int ItemSegurancaEmail(const QString &ssl, const QString &tls, const QString &porta);
// The EMAILSSL / EMAILTLS pair of an item (-1 counts as 0).
QPair<QString, QString> ParSegurancaEmail(int item);
struct TDicaEmail {
    QString Texto;
    bool Alerta = false;   // shown in red
};
TDicaEmail DicaSegurancaEmail(int item, const QString &porta);
QString ExemplosEmail();

// ---- App credentials and update address ------------------------------------------------------
inline constexpr int kMaxCredencialApp = 49;
// Empty when the three fit; otherwise the whole warning text naming each field over the limit.
QString ProblemaTamanhoCredenciais(const QString &usuario, const QString &senha, const QString &banco);
// Empty for an empty address or an https one; otherwise why it is refused.
QString ProblemaEnderecoAtualizacao(const QString &endereco);

// ---- Defaults ---------------------------------------------------------------------------------
// Empty when the default customer and salesperson (0 or empty: none) are the company's.
QString ProblemaPadroes(db::Connection &c, int empresa, const QVariant &cliente, const QVariant &vendedor);

// ---- Tax files ------------------------------------------------------------------------------
struct TCodigoReceita {
    QString Codigo, Descricao;
};
QVector<TCodigoReceita> CodigosReceitaDaUF(const QString &uf);
QString DescricaoCodigoReceita(const QString &codigo, const QString &descricao);
// Leaving "Regime Tributário": the columns the regime sets ("R" real, "P" presumed).
void AplicarRegimeSped(db::DataSet &sped, const QString &regime);

// ---- Scale label -----------------------------------------------------------------------------
struct TLayoutEtiqueta {
    int Posicao = 8, Tamanho = 5;
};
// The layout of the whole database (first VENDAS_PARAMETROS row); 8 / 5 when unreadable.
TLayoutEtiqueta LerLayoutEtiqueta(db::Connection &c);
// Reads an edit's text as the layout does (the default when it is not a number).
int NumeroDoLayout(const QString &texto, int padrao);
bool LayoutCabe(int posicao, int tamanho);
QString AvisoLayoutInvalido(int posicao, int tamanho);
// MODELO_BALANCA at save: 3 for the total price; a weight keeps 1, 2 or 4, else 1.
int ModeloBalancaAoGravar(bool precoTotal, int modeloAtual);

// ---- The settings as the window edits them ----------------------------------------------------
// Secret columns of VENDAS_PARAMETROS and of CONFIG that the window edits.
QStringList ColunasSegredoConfig();
QStringList ColunasSegredoApp();

struct TTelaConfig {
    // Secret edits: the text as it stands (MarcadorSegredo() when untouched over a stored value).
    QMap<QString, QString> Segredos;
    // "Conexão": server, update address and the three credentials (secret texts as above).
    QString ServidorApp, EnderecoAtualizacao;
    bool PrecoTotal = false;           // "Balança": "Preco total" chosen
    QString PosicaoEtiqueta = QStringLiteral("8"), TamanhoEtiqueta = QStringLiteral("5");
    int SegurancaEmail = 2;
};

class TConfiguracoes {
public:
    explicit TConfiguracoes(TDados &dados);
    ~TConfiguracoes();

    // Opens the company's parameters and tax-file rows (inserting them with their defaults when
    // missing), the CONFIG row (inserting VERSAO 500 when the table is empty), applies the CT-e
    // defaults to NULL columns and makes the program's working folders.
    void Abrir();
    db::DataSet &Config();
    db::DataSet &Sped();
    db::DataSet &Parametro();
    TDados &Dados() { return d_; }

    // The text a secret edit starts with: the marker when a value is stored, else empty.
    QString TextoInicialSegredo(const QString &coluna) const;
    // What a secret edit stands for: typed text, else the stored value opened (in memory only).
    QString SegredoParaUso(const QString &coluna, const QString &textoDaEdicao) const;

    // The save in its order: CSC, credentials' length, update address, defaults, schema folder;
    // then the rows are posted and committed. Returns false when a check refused (nothing posted).
    // `campo`: the column whose edit the refusal concerns, when it has one.
    bool Gravar(const TTelaConfig &tela, QString *campo = nullptr);
    // Writes the scale layout into every row; false (and a warning) when it does not fit.
    bool GravarLayoutEtiqueta(int posicao, int tamanho);

    // "Valid. Certificado": loads the certificate from what is on the screen (nothing is saved
    // first); on success VERSAO_BROWSER gets its expiry date. Throws with the reason otherwise.
    QDateTime ValidarCertificado(const TTelaConfig &tela);
    // "Status Serviço ": the authority's status with the settings on the screen (not saved).
    struct TStatus {
        QString Ambiente, VerAplic, CStat, Motivo, CUF, DataConsulta, Obs;
    };
    TStatus StatusServico(const TTelaConfig &tela);

    // The test mail with what is on the screen.
    TConfigSMTP SmtpDaTela(const QString &host, const QString &porta, const QString &usuario, const QString &senhaEdicao,
                           int seguranca) const;
    // Loads the app credentials for the "Conexão" edits; unreadable values come empty (logged).
    struct TCredenciaisApp {
        QString Servidor, Usuario, Senha, Banco, EnderecoAtualizacao;
    };
    TCredenciaisApp CredenciaisApp() const;

private:
    void aplicarSegredos(const TTelaConfig &tela);
    QString armazenado(const QString &coluna) const;
    QString cnpjEmpresa() const;
    TDados &d_;
};

// Seals the secrets still stored the old way (scrambled or plain) in VENDAS_PARAMETROS, CONFIG and
// RESPONSAVEL_TECNICO; run once at start. Returns how many rows were rewritten.
int SelarSegredosAntigos(db::Connection &c);

} // namespace config

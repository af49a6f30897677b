#pragma once
// The fiscal data module: the settings of the active company put into the fiscal documents layer
// before every operation, and the operations on a stored NF-e or NFC-e (recover an authorisation,
// void numbers, correction letter, cancel, print, taxpayer look-up, mail).

#include "dfe/ClienteSefaz.h"
#include "dfe/Certificado.h"
#include "dfe/Documento.h"
#include "dfe/LeitorNFe.h"
#include "dfe/Mensagens.h"
#include "dfe/QrCode.h"
#include "platform/db/Decimal.h"
#include "registers/config/EnderecosSefazIni.h"

#include <QString>
#include <memory>
#include <optional>

class TDados;
namespace db { class DataSet; }
namespace nfce { class TComponenteNFCe; }

struct TConfigFiscal {
    QString Tipo;                  // "NFCe" or "NFe"
    QString Evento;
    dfe::Modelo Modelo = dfe::Modelo::NFCe;
    QString FormatoAlerta;
    int VersaoNFe = 3;
    int VersaoQrCode = 2;
    dfe::Csc Csc;                  // NFC-e only; the code is held only in memory
    // Library choices of the old settings: kept in the table, they choose nothing here.
    int TipoEmissao = 0;
    QString CryptLib, HttpLib, XmlSign;
    int SslTipo = 5;
    dfe::VersaoTls Tls = dfe::VersaoTls::Tls12;
    QString SenhaCertificado;      // in memory only
    QString CaminhoCertificado;
    QString NumeroSerieCertificado;
    QString UF;
    dfe::Ambiente Ambiente = dfe::Ambiente::Homologacao;
    bool Visualizar = false, SalvarSoap = false, AjustarAuto = true;
    int AguardarMs = 5000, Tentativas = 5, IntervaloMs = 10000;
    QString ProxyHost, ProxyPorta, ProxyUsuario, ProxySenha;
    bool Literal = false;
    QString PastaGeral, PastaDocumentos, PastaInutilizacao, PastaEventos, PastaSchemas, PastaPdfNFCe, PastaPdfNFe, Logo;
    std::optional<dfe::ResponsavelTecnico> RespTec;
    // "host=... uf=..." for the logs; never a secret
    QString Resumo() const;
};

namespace db { class Connection; }
// The technical responsible the company's documents carry (EMPRESA.RESPONSAVEL_TECNICO 'S' and a
// RESPONSAVEL_TECNICO row), its CSRT unsealed in memory; none otherwise.
std::optional<dfe::ResponsavelTecnico> ResponsavelTecnicoDaEmpresa(db::Connection &conexao, int empresa);

enum class TExclusaoNotaAberta { enExcluida, enInutilizada, enMantidaAberta };

// What the key's query told of an NF-e sent without an answer (NFE_MASTER.ENVIO_SEM_RESPOSTA).
enum class TEnvioSemResposta {
    esNenhum,        // the note has no send without answer (or is no longer open)
    esAutorizada,    // authorised: stored as TRANSMITIDA ('2') with its protocol and nfeProc
    esDenegada,      // denied: stored as DENEGADA ('6')
    esNaoConsta,     // the authority does not hold the key (217): the mark is cleared, the note may go again
    esSemResposta,   // still no answer (or an answer that settles nothing): the mark stays
};

// The title of every "no answer" message of the NF-e.
inline const char *const kTituloSemRespostaSefaz = "Sem resposta da SEFAZ";

// What the authority answered to an event or a voiding, for the callers that record it.
struct TRetornoEventoNFe {
    int cStat = 0;
    QString xMotivo;
    QString nProt;            // the event's (or the voiding's) protocol
    QByteArray processado;    // procEventoNFe / procInutNFe, when registered
    QString chave;            // the note's key (without "NFe")
    QString protocoloNota;    // the note's authorisation protocol
    QByteArray nfeProc;       // the authorised note (nfeProc) the event refers to
    QString id;               // the event's or voiding's Id
};

class TdmNFe {
public:
    explicit TdmNFe(TDados &dados);
    ~TdmNFe();

    // CA bundle the authority's servers must chain to (never unchecked).
    QString CadeiaCertificados = enderecos_sefaz::kCadeiaCertificados;
    int TempoLimiteMs = 30000;

    // Reloads the settings of the active company. Raises "Configure os parâmetros para emissão do NFe/NFCe!"
    // without a settings row.
    const TConfigFiscal &ConfiguraNFe(const QString &Tipo, const QString &Evento = QString());
    const TConfigFiscal &Config() const { return cfg_; }
    // Wait values of the settings: below 1000 seconds, otherwise milliseconds.
    static int ConverteTempo(int valor);
    // verProc of the shop's NFC-e: "Kandrel " and the program's four-part version (the running
    // program's when none is given), cut to 20 characters.
    static QString VerProc(const QString &versao = QString());
    static int StrToPaginaCodigo(const QString &texto);
    // Folder of an authorised note's XML file: the documents folder, the issuer's CNPJ digits and
    // the emission month (yyyyMM).
    static QString PastaXmlAutorizada(const QString &pastaBase, const QString &cnpj, const QDate &emissao);
    // Writes an authorised note's XML as "<key>-nfe.xml" in that folder (made when missing) and
    // returns the file; empty, writing nothing, when the documents folder is blank. Raises
    // std::runtime_error when the key is not a valid access key (nothing written) or the file
    // cannot be written.
    static QString GravaXmlAutorizado(const QString &pastaBase, const QString &cnpj, const QDate &emissao,
                                      const QString &chave, const QByteArray &xml);

    dfe::Certificado Certificado();
    dfe::ClienteSefaz Cliente();
    // The fiscal settings' state (VENDAS_PARAMETROS.UF) when it is set and is not the company's
    // (EMPRESA.UF): the text that says so and what to fill, else empty. No document goes to an
    // authority while they differ (Cliente refuses), and the back office warns at start.
    static QString DivergenciaUF(db::Connection &c, int empresa);
    // EnderecosSefaz.ini beside the program (registers/config/EnderecosSefazIni.h).
    static bool AplicarEnderecosHomologacao(const QString &pasta, const QString &uf, dfe::Modelo modelo,
                                            dfe::Ambiente ambiente)
    {
        return enderecos_sefaz::AplicarEnderecosHomologacao(pasta, uf, modelo, ambiente);
    }
    static QStringList CAsConfiaveis(const QString &pasta, dfe::Ambiente ambiente)
    {
        return enderecos_sefaz::CAsConfiaveis(pasta, ambiente);
    }
    // Loads the active company's NFC-e settings into a sending component: authority client,
    // CSC and the company they belong to. Raises as ConfiguraNFe does.
    void ConfigurarComponenteNFCe(nfce::TComponenteNFCe &componente);

    bool RecuperaNFe(int Codigo, const QString &XML, const db::Decimal &TRIB_FED, const db::Decimal &TRIB_EST,
                     const db::Decimal &TRIB_MUN, const QString &Tipo);
    bool Inutilizar(const QString &Justificativa, const QString &CNPJ, const QString &Ano, const QString &Modelo,
                    const QString &Serie, int nInicial, int nFinal, const QString &Tipo);
    bool CartaCorrecao(const QString &Chave, const QString &CNPJ, int Sequencia, const QString &Texto, const QString &Tipo);
    bool CancelaNFe(const QString &XML, const QString &Justificativa, int Codigo, const QString &Tipo,
                    const QString &Situacao);
    // The same roads with the authority's answer given back and nothing written to the note: the
    // caller records it (in its own transaction). True when the authority registered it
    // (cancellation 135/136/155, letter 135/136, voiding 102 or 563 already voided); a refusal
    // returns false with its status; communication failures and bad input raise.
    bool CancelaNFe(const QString &XML, const QString &Justificativa, const QString &Tipo, TRetornoEventoNFe &Retorno);
    bool CartaCorrecao(const QString &Chave, const QString &CNPJ, int Sequencia, const QString &Texto, const QString &Tipo,
                       TRetornoEventoNFe &Retorno);
    bool Inutilizar(const QString &Justificativa, const QString &CNPJ, const QString &Ano, const QString &Modelo,
                    const QString &Serie, int nInicial, int nFinal, const QString &Tipo, TRetornoEventoNFe &Retorno);
    // The stored note queried at the authority by its key.
    dfe::RespostaSefaz ConsultaNFe(const QString &XML, const QString &Tipo);
    // The requests as these roads build them (the benchmark writes them signed). The letter's author
    // is the company's CNPJ, or its CPF for a company of type FÍSICA.
    static dfe::EventoNFe MontaCartaCorrecao(const QString &Chave, const QString &Documento, bool Fisica, int Sequencia,
                                             const QString &Texto, dfe::Ambiente Ambiente, const QDateTime &Quando);
    static dfe::Inutilizacao MontaInutilizacao(const QString &UF, dfe::Ambiente Ambiente, const QString &Justificativa,
                                               const QString &CNPJ, const QString &Ano, const QString &Modelo,
                                               const QString &Serie, int nInicial, int nFinal);
    // Prints a stored NFC-e: A4 or graphic roll as PDF in the PDF folder, otherwise the ESC/POS roll through
    // the terminal's printer. Returns the PDF written, if any.
    QString ImprimirNFe(const QString &XML, const QString &Situacao, const QString &Tipo, const db::Decimal &TRIBF,
                        const db::Decimal &TRIBM, const db::Decimal &TRIBE);
    // Fills IE and REGIME_TRIBUTARIO of the person row when it is being edited or inserted.
    QString ConsultaIE(const QString &aDocumento, const QString &aUF, db::DataSet *pessoa = nullptr);
    void EnviarEmal(const QString &email, const QString &Numero, const QString &XML, const QString &Cliente);
    // Abandons an open NF-e: its number goes back to the counter, or (asked) is voided at the authority.
    // A note sent without an answer is queried first: only one the authority does not hold goes.
    TExclusaoNotaAberta ExcluirNotaAberta(int aCodigo, int aEmpresa, const QString &aSerie, int aNumero,
                                          const QDate &aDataEmissao);

    // An open NF-e whose send got no answer is queried by its stored key through that client and
    // the answer stored under the lock of its row (the mark and the open state re-checked).
    // Communication failures count as no answer and are logged, never raised.
    static TEnvioSemResposta ConsultarEnvioSemResposta(TDados &dados, dfe::ClienteSefaz &cliente, int aCodigo,
                                                       QString *aMotivo = nullptr);
    // The same through the fiscal settings' client of the NF-e.
    TEnvioSemResposta ConsultarEnvioSemResposta(int aCodigo, QString *aMotivo = nullptr);
    // The sweep: every open NF-e of the active company sent without an answer, queried; how many
    // were settled (authorised, denied or not held).
    int ConsultarEnviosSemResposta();
    // Whether the note of that code was sent and its answer is still unknown.
    static bool EnvioSemResposta(db::Connection &conexao, int aCodigo);

private:
    void AtualizaNota(bool nfce, const QString &chave, const QString &protocolo, const QString &xml,
                      const QString &xmlCancelamento, const QString &situacao, const QString &flag, int codigo);
    TDados &d_;
    TConfigFiscal cfg_;
    dfe::Certificado cert_;
    QString certCaminho_;
    QDateTime certData_;
};

// The stored document read back by the documents layer's one reader.
using NFeLida = dfe::NFeLida;
using dfe::leNFe;

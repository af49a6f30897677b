#pragma once
// The MDF-e data module: the active company's MDF-e settings put into the documents layer before
// every operation, and the senders of the manifest's events, each writing one MDFE_EVENTOS row
// with the authority's answer (cancellation and closing also move the manifest's state).
// Also the manifest's numbering, its state letters and the build of a manifest from its rows.

#include "dfe/Assinador.h"
#include "dfe/ClienteMDFe.h"
#include "dfe/MDFe.h"
#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class TDados;
class TdmNFe;
namespace db { class Connection; }

// One component of a payment's value: tpComp 0 toll voucher, 1 taxes, 2 expenses, 3 freight, 4 other.
struct TMDFePagtoCompItem {
    int tpComp = 0;
    db::Decimal vComp;
    QString xComp;
};

// One payment of the transport operation, as the payment events send it.
struct TMDFePagtoEvento {
    QString xNome;
    QString CPFCNPJ;
    QString idEstrangeiro;     // when filled it goes instead of CPFCNPJ
    db::Decimal vContrato;
    int indPag = 0;            // 0 at sight, 1 by term
    bool indAltoDesemp = false;   // kept; the events' layout has no such field
    bool indAntecipa = false;
    QString codAgPorto;        // carried, not sent
    int tpPag = 0;             // carried, not sent
    std::vector<TMDFePagtoCompItem> comp;
    QString codBanco, codAgencia, CNPJIPEF, PIX;
};

// The settings ConfiguraMDFe read.
struct TConfigMDFe {
    QString PastaMDFe, PastaEvento, PastaSalvar, PastaPdf, PastaSchemas, Logo;
    int Versao = 1;            // always layout 3.00
    dfe::Ambiente Ambiente = dfe::Ambiente::Producao;
    QString UF;
    bool Visualizar = false;
    int Serie = 1;
    QString Sistema, Site;     // the DAMDFE's footer
    int IdCSRT = 0;
    QString CSRT;              // in memory only
    bool TemRespTecnico = false;
};

// The letters of MDFE_MASTER.SITUACAO and what the screens show for them.
QString RotuloSituacaoMDFe(const QString &letra);
// Whether a manifest may go from one state to another (A->T/D/C; T/D->T/C/E; T->C/E).
bool TransicaoMDFePermitida(const QString &de, const QString &para);

// The next number of a manifest of the company and series: the largest plus one, else the
// number already in the row (1 when empty or not a number).
int ProximoNumeroMDFe(db::Connection &c, int empresa, int serie, const QString &numeroAtual = QString());
// Whether another manifest (other than `codigo`) of the company and series has the number.
bool NumeroMDFeEmUso(db::Connection &c, int empresa, int serie, int numero, int codigo = 0);
inline const char *const kNumeroMDFeEmUso = "Já existe MDFe com esta numeração!";

// The IE of the MDF-e issuer: its digits, 2 to 14 of them; empty (left out) otherwise.
QString IEEmitenteMDFe(const QString &ie);
// CEP as eight digits (left-padded); empty when there is none.
QString CepMDFe(const QString &cep);
// The phone's digits when 7 to 12 of them; empty otherwise.
QString FoneMDFe(const QString &fone);
// A barcode that is a GTIN (8, 12, 13 or 14 digits) as it is, anything else "SEM GTIN".
QString GtinMDFe(const QString &codigo);
// The authorised readers: stripped, CPF or CNPJ by length, blank and repeated left out, at most 10.
QStringList AutXMLMDFe(const QStringList &documentos);

// The manifest of MDFE_MASTER.CODIGO built from its rows (the editor's transmission calls it):
// raises dfe::mdfe::ErroMontagem with the operator's text when a value cannot go.
dfe::mdfe::Manifesto MontarMDFe(db::Connection &c, int codigo, int empresa, const TConfigMDFe &cfg,
                                const std::optional<dfe::ResponsavelTecnico> &respTec = std::nullopt);

class TDmMDFe {
public:
    TDmMDFe(TDados &dados, TdmNFe *dmNFe = nullptr);
    ~TDmMDFe();
    TDmMDFe(const TDmMDFe &) = delete;
    TDmMDFe &operator=(const TDmMDFe &) = delete;
    // The program's one instance (the last created and still alive), for the screens.
    static TDmMDFe *Atual();

    // Where the documents layer's connection settings come from (certificate, trust list, time
    // limit): the fiscal data module's NF-e client unless a caller sets another.
    std::function<dfe::ConfigSefaz()> Transporte;
    int TempoLimiteMs = 30000;

    const TConfigMDFe &ConfiguraMDFe();
    const TConfigMDFe &Config() const { return cfg_; }
    dfe::mdfe::ClienteMDFe Cliente();
    dfe::Assinador &Assinador();

    enum class EstadoMDFe { Ocioso, StatusServico, Enviando, Recebendo, Consultando, ConsultandoRecibo, EnviandoEvento, Outro };
    // Puts the state's text into the shared wait window (hides it when idle).
    static void MostrarEstadoNaEspera(EstadoMDFe estado);
    static QString TextoStatus(EstadoMDFe estado);

    bool EnviarCancelamento(const QString &AChave, const QString &AProtocolo, const QString &AJustificativa,
                            const QString &ACNPJEmit);
    bool EnviarEncerramento(const QString &AChave, const QString &AProtocolo, const QString &ACNPJEmit, int ACodUF,
                            int ACodMun);
    [[noreturn]] void EnviarCancelEncerramento(const QString &AChave, const QString &AProtocoloEncerramento,
                                               const QString &AJustificativa, const QString &ACNPJEmit);
    bool EnviarInclusaoCondutor(const QString &AChave, const QString &ACNPJEmit, const QString &AxNome, const QString &ACPF,
                                int ANSeq);
    bool EnviarInclusaoDFe(const QString &AChave, const QString &ACNPJEmit, const QStringList &AChavesNFe, int ANPercurso,
                           int ANSeq);
    bool EnviarPagtoOperacao(const QString &AChave, const QString &ACNPJEmit, const TMDFePagtoEvento &APagto, int ANSeq);
    bool EnviarAlteracaoPagto(const QString &AChave, const QString &ACNPJEmit, const TMDFePagtoEvento &APagto, int ANSeq);

    // The answer of the last sender (cStat 0 when there was none) and the event XML sent.
    const dfe::mdfe::RespostaMDFe &UltimaResposta() const { return ultima_; }

    // Writes one MDFE_EVENTOS row (the manifest by key, 0 when none; the reason cut to 255).
    void RegistrarEventoMDFe(const QString &AChave, int ATipo, const QString &AMotivo, int ACStat, const QString &AXml,
                             const QString &AProtocolo, int ANSeq);
    void AtualizarSituacao(const QString &AChave, const QString &ASituacao);

    static dfe::mdfe::Pagamento PagamentoDoEvento(const TMDFePagtoEvento &p);

private:
    void PrepararEvento();
    bool Enviar(dfe::mdfe::EventoMDFe ev, const char *novaSituacao);
    dfe::mdfe::EventoMDFe NovoEvento(dfe::mdfe::TipoEvento tipo, const QString &chave, const QString &cnpj, int seq);
    struct DadosManifesto {
        QString protocolo, cMunCarrega, xMunCarrega, cMunDescarga, xMunDescarga;
    };
    DadosManifesto LerManifesto(const QString &chave);

    TDados &d_;
    TdmNFe *nfe_;
    TConfigMDFe cfg_;
    std::optional<dfe::Assinador> assinador_;
    QString marcaCertificado_;
    dfe::mdfe::RespostaMDFe ultima_;
};

inline const char *const kMDFeNaoEncontrado = "MDF-e não encontrado para a chave informada.";

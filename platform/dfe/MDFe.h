#pragma once
// The cargo manifest (MDF-e, model 58, layout 3.00, road modal) as plain values, its writer in the
// layout's order, its events and the requests of its web services.
//
// Codes are held as the layout writes them ("01", "04"...); the stored ordinals of the system's
// tables are turned into them by the functions below, which say which stored values the layout
// cannot carry.

#include "Documento.h"
#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ValidadorSchema.h"

namespace dfe { class Assinador; }

namespace dfe::mdfe {

inline constexpr const char *kNamespaceMDFe = "http://www.portalfiscal.inf.br/mdfe";
inline constexpr const char *kVersao = "3.00";
inline constexpr int kModelo = 58;

// A value the layout 3.00 cannot carry; what() is the operator's text.
class ErroMontagem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- stored ordinals to the layout's codes ---
// TP_COMP 0..4 -> 01, 02, 03, 04, 99; empty for another value.
QString codigoTpComp(int ordinal);
// The layout's component code ("01", "1", "99") back to the stored ordinal; -1 when not one of them.
int ordinalTpComp(const QString &codigo);
// TIPO_CARGA 0..10 -> 01..11; empty outside.
QString codigoTpCarga(int ordinal);
// Vehicle TIPO 1..6 -> tpRod 01..06; TIPO 0 (not applicable) and others: empty.
QString codigoTpRod(int ordinal);
// CARROCERIA 0..5 -> tpCar 00..05; others: "00".
QString codigoTpCar(int ordinal);
// TP_VALE_PED: 0 -> empty (left out), 1 -> 01, 4 -> 04; 2 and 3 (coupon, freight card) and others
// raise ErroMontagem.
QString codigoTpValePed(int ordinal);
// The vehicle categories of the toll voucher: stored 1..9 (2 to 10 axles) and 10 (above 10 axles)
// give the layout's 02, 04, 06, 07, 08, 10, 11, 12, 13, 14; 0 and anything else: empty (not sent).
QString codigoCategCombVeic(int ordinal);
struct CategoriaVeiculo {
    int valor;
    QString rotulo;
};
// The one table of categories the editor offers ("Veic. Comum 2 eixos" 1 ...).
const std::vector<CategoriaVeiculo> &categoriasVeiculo();
// UNIDADE_CARGA: "1" -> 01 (kg), "2" -> 02 (t); others raise "Informe a Unidade de Carga".
QString codigoUnidadeCarga(const QString &stored);

// Letters and digits only (the alphanumeric CNPJ keeps its letters, upper-cased).
QString soAlfanumericos(const QString &s);
QString soDigitos(const QString &s);

// --- the manifest ---
struct Municipio {
    QString cMun, xMun;
};

struct Proprietario {
    QString CNPJCPF;   // stripped; 11 characters go as CPF
    QString RNTRC, xNome, IE, UF;
    QString tpProp = QStringLiteral("2");   // other
};

struct Veiculo {
    QString cInt, placa, RENAVAM;
    qint64 tara = 0, capKG = 0, capM3 = 0;
    std::optional<Proprietario> prop;
    QString tpRod;     // traction only
    QString tpCar = QStringLiteral("00");
    QString UF;
};

struct Condutor {
    QString xNome, CPF;
};

struct Ciot {
    QString CIOT, CNPJCPF;
};

struct ValePedagio {
    QString CNPJForn, CNPJPg, nCompra;
    db::Decimal vValePed;
    QString tpValePed;   // empty: left out
};

struct ComponentePagto {
    QString tpComp;      // 01..04, 99
    db::Decimal vComp;
    QString xComp;
};

// The bank group of a payment: exactly one of its forms is written (PIX, else CNPJIPEF, else
// codBanco with codAgencia).
struct BancoPagto {
    QString codBanco, codAgencia, CNPJIPEF, PIX;
};
// Raises ErroMontagem "Pagamento sem dados bancários: ..." when none of the forms is complete.
BancoPagto escolheBanco(const QString &codBanco, const QString &codAgencia, const QString &cnpjIpef, const QString &pix);
extern const char *const kSemDadosBancarios;

struct Pagamento {
    QString xNome;
    QString CNPJCPF;          // stripped; 11 characters go as CPF
    QString idEstrangeiro;    // when filled it goes instead of CNPJCPF
    std::vector<ComponentePagto> comp;
    db::Decimal vContrato;
    bool indAltoDesemp = false;   // the manifest's rodo only
    int indPag = 0;
    bool indAntecipaAdiant = false;
    BancoPagto banco;
};

struct Contratante {
    QString CNPJCPF;
};

struct Rodoviario {
    QString RNTRC;
    std::vector<Ciot> ciot;
    std::vector<ValePedagio> valesPedagio;
    QString categCombVeic;        // empty: left out
    std::vector<Contratante> contratantes;
    std::vector<Pagamento> pagamentos;
    Veiculo tracao;
    std::vector<Condutor> condutores;
    std::vector<Veiculo> reboques;   // at most three
    QString codAgPorto;
    QStringList lacres;
};

struct MunicipioDescarga {
    QString cMun, xMun;
    QStringList chCTe, chNFe;
};

struct Seguro {
    int respSeg = 1;             // 1 issuer, 2 contracting party
    QString CNPJCPFResp;         // of the responsible (stripped); empty: left out
    QString xSeg, CNPJSeg;       // insurer; infSeg only with a name
    QString nApol;
    QStringList nAver;
};

struct ProdutoPredominante {
    QString tpCarga, xProd, cEAN, NCM;
    QString cepCarrega, cepDescarrega;   // eight digits each, or both empty (no infLotacao)
};

struct Manifesto {
    // ide
    int cUF = 35;
    Ambiente tpAmb = Ambiente::Homologacao;
    int tpEmit = 1;              // 1 service provider, 2 own cargo
    int tpTransp = 0;            // 0 not sent, 1 ETC, 2 TAC, 3 CTC
    int serie = 1;
    qint64 nMDF = 0;
    QString cMDF;                // drawn by preparaChave when empty
    int modal = 1;
    QDateTime dhEmi;
    int tpEmis = 1;
    QString verProc = QStringLiteral("1.0");
    QString UFIni, UFFim;
    std::vector<Municipio> carrega;
    QStringList percurso;
    QDateTime dhIniViagem;       // invalid: left out
    bool indCanalVerde = false, indCarregaPosterior = false;
    // emit
    QString emitCNPJCPF, emitIE, emitNome, emitFantasia;
    Endereco enderEmit;          // CEP eight digits or empty, fone digits or empty
    QString emitEmail;
    Rodoviario rodo;
    std::vector<MunicipioDescarga> descargas;
    std::vector<Seguro> seguros;
    std::optional<ProdutoPredominante> prodPred;
    std::optional<int> qCTe, qNFe;
    db::Decimal vCarga;
    QString cUnid = QStringLiteral("01");
    db::Decimal qCarga;
    QStringList autXML;          // stripped documents (11 CPF, else CNPJ), at most 10
    QString infAdFisco, infCpl;
    std::optional<ResponsavelTecnico> respTec;
};

// Draws cMDF (never equal to nMDF) when empty and returns the access key.
QString preparaChave(Manifesto &m);
QString chaveDe(const Manifesto &m);
// The QR code's address of a key (homologation or production portal).
QString qrCodeMDFe(const QString &chave, Ambiente amb);
// The unsigned <MDFe> element with infMDFeSupl. Throws ErroMontagem for a value the layout
// cannot carry.
QByteArray serializaMDFe(const Manifesto &m);
// The same built straight as a parsed document (the caller frees it with liberaDocumento).
xmlDoc *montaMDFe(const Manifesto &m);
// Key drawn, built, signed and (with `falhas`) schema-checked on one tree; the signed <MDFe>.
QByteArray assinaMDFe(Manifesto &m, const dfe::Assinador &assinador, std::vector<FalhaSchema> *falhas = nullptr);
// <mdfeProc> of the signed manifest and its protMDFe.
QByteArray montaProcMDFe(const QByteArray &mdfeAssinado, const QByteArray &protMDFe);

// --- events ---
enum class TipoEvento { Cancelamento = 110111, Encerramento = 110112, CancelEncerramento = 110113,
                        InclusaoCondutor = 110114, InclusaoDFe = 110115, PagamentoOperacao = 110116,
                        AlteracaoPagamento = 110117 };

struct DocumentoIncluido {
    QString cMunDescarga, xMunDescarga, chNFe;
};

struct EventoMDFe {
    TipoEvento tipo = TipoEvento::Cancelamento;
    int cOrgao = 35;
    Ambiente tpAmb = Ambiente::Homologacao;
    QString CNPJCPF;             // stripped
    QString chave;
    QDateTime dhEvento;
    int nSeq = 1;
    // detail
    QString nProt, xJust;                    // cancellation; nProt also for closing, inclusion, payments
    QDate dtEnc;                             // closing
    int cUFEnc = 0;
    QString cMunEnc;
    QString xNomeCondutor, CPFCondutor;      // driver inclusion
    QString cMunCarrega, xMunCarrega;        // document inclusion
    std::vector<DocumentoIncluido> documentos;
    std::vector<Pagamento> pagamentos;       // payment events
};
QString idEvento(const EventoMDFe &e);
// The unsigned <eventoMDFe>; the detail's schema file below.
QByteArray serializaEventoMDFe(const EventoMDFe &e);
QString schemaDetalheEvento(TipoEvento t);
QString descricaoEvento(TipoEvento t);
// <procEventoMDFe> of the signed event and its retEventoMDFe.
QByteArray montaProcEventoMDFe(const QByteArray &eventoAssinado, const QByteArray &retEvento);

// --- requests ---
QByteArray mensagemConsSitMDFe(Ambiente amb, const QString &chave);
QByteArray mensagemConsMDFeNaoEnc(Ambiente amb, const QString &cnpjCpf);
QByteArray mensagemConsStatServMDFe(Ambiente amb, int cUF);

} // namespace dfe::mdfe

#include "ValidadorSchema.h"

namespace dfe::mdfe {
// The MDF-e schema folder: "Schemas/MDFe" beside the programs unless another one was set (the
// company's MDFE_PATH_SCHEMA when it holds mdfe_v3.00.xsd); empty goes back to the default.
QString pastaSchemasMDFe();
void defineDiretorioSchemasMDFe(const QString &pasta);
// A folder that holds the layout's main schema.
bool pastaTemSchemasMDFe(const QString &pasta);
// The manifest (MDFe or mdfeProc's MDFe) against mdfe_v3.00.xsd and its rodo against the road
// modal's schema; the faults of both.
std::vector<FalhaSchema> validaMDFe(const QByteArray &xml);
std::vector<FalhaSchema> validaMDFe(xmlDoc *doc);
// The event against eventoMDFe_v3.00.xsd and its detail group against its own schema.
std::vector<FalhaSchema> validaEventoMDFe(const QByteArray &xml);
// Any message against a schema file of the folder ("consMDFeNaoEnc_v3.00.xsd").
std::vector<FalhaSchema> validaMensagemMDFe(const QByteArray &xml, const QString &arquivo);
} // namespace dfe::mdfe

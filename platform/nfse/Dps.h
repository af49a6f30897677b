#pragma once
// The DPS (declaration of a service rendered) of the national NFS-e standard, layout 1.01: the model
// the billing fills, its XML in the schema's element order, its identifier, and the signature and
// schema check every DPS and event goes through before it is sent.

#include "db/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>

namespace dfe {
class Assinador;
}

namespace nfse {

// A document refused before it is signed (or after signing by the schema): nothing is sent.
class ErroDocumento : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Namespace and layout version of the national NFS-e.
inline constexpr const char *kNamespace = "http://www.sped.fazenda.gov.br/nfse";
inline constexpr const char *kVersao = "1.01";

// The national address of a person (endNac): municipality, postal code and street.
struct TEndereco {
    QString cMun;      // IBGE, 7 digits
    QString CEP;       // 8 digits (others are dropped)
    QString xLgr, nro, xCpl, xBairro;
};

// The approximate taxes of the note (totTrib): one of the four forms of the layout.
enum class FormaTotTrib {
    Valores,         // vTotTrib: federal, state and municipal amounts
    Percentuais,     // pTotTrib: federal, state and municipal percentages
    NaoInformado,    // indTotTrib 0 (the individual micro-entrepreneur)
    SimplesNacional  // pTotTribSN: the simplified regime's total percentage
};

struct TDps {
    // infDPS
    int tpAmb = 2;                 // 1 production, 2 restricted production (homologation)
    QDateTime dhEmi;               // written with its offset
    QString verAplic;              // versaoAplicativo()
    QString serie = QStringLiteral("1");
    QString nDPS;
    QDate dCompet;
    int tpEmit = 1;                // 1 the provider
    QString cLocEmi;               // IBGE of the issuer's municipality

    // prest
    QString prestDocumento;        // CNPJ (14) or CPF (11), digits
    QString prestIM;
    int opSimpNac = 1;             // 1 not optant, 2 MEI, 3 ME/EPP
    int regApTribSN = 0;           // 0: not written (only for opSimpNac 3)
    int regEspTrib = 0;

    // toma (optional: no document, no taker)
    QString tomaDocumento;         // CPF (11) or CNPJ (14)
    QString tomaNome;
    std::optional<TEndereco> tomaEndereco;

    // serv
    QString cLocPrestacao;
    QString cTribNac;              // 6 digits
    QString cTribMun;              // 3 digits or empty
    QString xDescServ;
    QString cNBS;                  // 9 digits

    // valores
    db::Decimal vServ;
    int tribISSQN = 1;             // 1 taxable operation
    int tpRetISSQN = 1;            // 1 not retained, 2 retained by the taker
    std::optional<db::Decimal> pAliq;
    FormaTotTrib formaTotTrib = FormaTotTrib::NaoInformado;
    db::Decimal totFed, totEst, totMun;   // amounts or percentages, by the form
    db::Decimal pTotTribSN;

    // IBSCBS (optional)
    bool temIBSCBS = false;
    QString finNFSe = QStringLiteral("0");
    QString indFinal = QStringLiteral("1");
    QString cIndOp;                // 6 digits
    QString indDest = QStringLiteral("0");
    QString CST;                   // 3 digits
    QString cClassTrib;            // 6 digits
};

// "Orvalen " + the program's version, cut to the 20 characters of verAplic.
QString versaoAplicativo(const QString &versaoPrograma);

// "DPS" + municipality + "1" (CPF) or "2" (CNPJ) + the registration padded with "0" to 14 + the
// series padded to 5 + the number padded to 15.
QString idDps(const QString &cLocEmi, const QString &documento, const QString &serie, const QString &nDPS);

// The series and number the schema takes (TSSerieDPS: 1 to 5 digits, not all zeros; TSNumDPS:
// 1 to 15 digits, not starting with zero).
bool serieDpsValida(const QString &serie);
bool numeroDpsValido(const QString &numero);

// The DPS unsigned, in the layout's element order. Throws ErroDocumento for what the 1.01 layout
// cannot carry (an alphanumeric CNPJ, a series or number outside the schema's types).
QByteArray XmlDps(const TDps &dps);

// Signs the element with the Id attribute (infDPS, infPedReg) and checks the signed document against
// the schema file of the folder (empty: Schemas/NFSe beside the programs). Throws ErroDocumento with
// the schema's text when it fails: such a document is never sent.
QByteArray assinaEValida(const QByteArray &xml, const dfe::Assinador &assinador, const char *elemento,
                         const QString &arquivoXsd, const QString &pastaSchemas = {});
// Only the schema check (an empty text when valid, else the faults one a line).
QString falhasSchema(const QByteArray &xml, const QString &arquivoXsd, const QString &pastaSchemas = {});

// Schemas/NFSe beside the programs.
QString pastaSchemasNFSe();

// "2026-12-19T16:05:00-03:00": the time with its offset, whole seconds.
QString dataHoraComFuso(const QDateTime &dt);
// Amounts as the layout writes them: "0", "10.50", "1234.00".
QString valorXml(const db::Decimal &v);

} // namespace nfse

#pragma once
// The road CT-e (model 57) without widgets: the CT-e data module (its configuration before each
// fiscal operation), the state labels, the numbering shared by road CT-e and CT-e OS per company and
// series, the row shapes of a new CT-e and of a voided number, and MontarCTe, which turns the CT-e
// rows into the layout's document (platform/dfe/CTe.h).

#include "dfe/CTe.h"

#include <QString>
#include <optional>
#include <stdexcept>

class TDados;
namespace db { class Connection; class DataSet; }

namespace cte {

inline constexpr int kModeloCTe = 57;
inline constexpr int kModeloCTeOS = 67;

// A document the builder cannot make; the text is the user's.
class ErroMontagemCTe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings the CT-e operations read, as ConfiguraCTe leaves them.
struct TConfigCTe {
    int modelo = kModeloCTe;
    dfe::Ambiente ambiente = dfe::Ambiente::Producao;
    int versaoConfigurada = 2;    // VERSAO_CTE (0 2.00, 1 3.00, 2 4.00); the emission uses 4.00 always
    QString serie;                // CTE_SERIE
    QString numeroInicial;        // CTE_NUMERO
    int tipoContribuinte = 0;     // TIPO_CONTRIBUINTE_CTE
    db::Decimal pis, cofins;      // CTE_PIS, CTE_COFINS (percentages)
    QString uf;
    QString pastaEventos, pastaSalvar, pastaEnviadas, pastaSchemas, pastaInutilizacao, pastaPdf;
    bool visualizar = false;
    QString logomarca;
    QString sistema, site;        // DACTE footer: CONFIG.EMPRESA | FONE1 FONE2, CONFIG.SITE
    std::optional<dfe::ResponsavelTecnico> respTec;
};

// The CT-e data module: one per program, configured right before each fiscal operation.
class TdmCTe {
public:
    explicit TdmCTe(TDados &dados);
    // Reads the company's settings for the model (57 or 67): environment, version (a version other
    // than 4.00 is logged and emitted as 4.00), folders (made when missing, beside the program when
    // empty), schema folder (the company's when it holds cte_v4.00.xsd) and technical responsible.
    void ConfiguraCTe(int modelo);
    const TConfigCTe &Config() const { return cfg_; }
    // The status texts of the wait window for a step of a call to the authority (empty: the step
    // leaves the window alone).
    static QString TextoStatus(const QString &etapa);

private:
    TDados &d_;
    TConfigCTe cfg_;
};
extern TdmCTe *dmCTe;   // created at the program's start

// State labels of the road CT-e ("A" ABERTO/ABERTA ...) and of the CT-e OS ("1" .. "6").
QString SituacaoCTe(const QString &situacao, bool feminino = false);
QString SituacaoCTeOS(const QString &situacao);

// Next number of the company's series: the largest NUMERO of any model or state + 1, or the first
// number of the series (CTE_NUMERO as an integer, 1 when empty or not a number).
int ProximoNumero(db::Connection &c, int empresa, const QString &serie, const QString &numeroInicial);
// Another row of the same company and series with that number (the first post is refused with
// "Atenção" / "Já existe CTe com esta numeração!").
bool NumeroEmUso(db::Connection &c, int empresa, const QString &serie, int numero, int codigoProprio);
inline const char *kTextoNumeroEmUso = "Já existe CTe com esta numeração!";

// The row shapes: a new road CT-e (in `cte`, inserted, not posted) and a voided number (written).
void PreparaNovoCTe(TDados &dados, db::DataSet &cte, const TConfigCTe &cfg);
void InsereNumeroInutilizado(TDados &dados, int numero, const QString &serie);

// The document of the CT-e row `codigo` (road CT-e), with its key, cCT and QR code, unsigned.
// Throws ErroMontagemCTe for a company CRT outside 1..4 and for CST 20 without a reduced base.
dfe::CTe MontarCTe(TDados &dados, int codigo, const TConfigCTe &cfg, const QDateTime &agora = QDateTime::currentDateTime());

// Pure rules of the builder, kept apart for their tests.
QString CepOitoDigitos(const QString &cep);      // empty unless 8 digits
QString FoneDoLayout(const QString &fone);       // digits, empty unless 6 to 14
// pRedBC of CST 20: 100 x (1 - base / service), two places by the ABNT rule; nullopt when the
// base is not below the service or the percentage rounds to 0.00.
std::optional<db::Decimal> ReducaoBaseCST20(const db::Decimal &base, const db::Decimal &servico);
// cUnid and tpMed of METRAGEM ("0" M3 .. "4" LITROS); empty for another key.
std::pair<QString, QString> UnidadeDaMetragem(const QString &metragem);

} // namespace cte

#pragma once
// Carriers (TRANSPORTADORA) and their drivers: the presets of a new carrier, the checks of the save,
// the driver typed on a carrier being written (the save's checks first), and the list's search.
// The register and the list (fiscal/nfe/ui) call these; they work on the data module's shared
// carrier dataset (TDados::qryTransp) and its drivers (qryMotorista).

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>

class TDados;
namespace db { class DataSet; }

namespace nfe {

// A carrier inserted by any caller: next code, active, the company and the company's UF and city.
void PreparaNovaTransportadora(TDados &dados, db::DataSet &transp);

// The first missing or invalid field of the save, in the save's order; none when it may be saved.
struct TFalhaTransportadora {
    QString titulo, texto;
    QString campo;        // the field to focus
};
// Invalid CPF, CNPJ or IE answer with the validator's message (titulo "Documento inválido").
std::optional<TFalhaTransportadora> ConfereTransportadora(const db::DataSet &transp);
// Leaving "Apelido" empty: APELIDO := NOME.
void PreencheApelido(db::DataSet &transp);
// F5: checks (each refusal a warning, false, `campo` to focus), CIDADE from COD_CIDADE, post, commit
// and log. A carrier neither inserted nor edited: true and nothing done.
bool GravaTransportadora(TDados &dados, db::DataSet &transp, QString &campo);
// A driver typed in the grid: a carrier still being written passes the save's checks and is saved
// first (a refusal leaves both untouched and answers false); then a driver row of it is inserted.
bool NovoMotorista(TDados &dados, db::DataSet &transp, db::DataSet &motoristas, QString &campo);
// The CNPJ look-up fills name, address, city, UF and CEP; COD_CIDADE by the city's name.
struct TEnderecoTransp {
    QString nome, endereco, numero, bairro, cidade, uf, cep;
    int codIbge = 0;
};
void AplicaEndereco(TDados &dados, db::DataSet &transp, const TEnderecoTransp &e, bool comNome);

// The list: carriers of the company by the sorted column (0 CODIGO .. 6 UF), the search value
// bound, status 0 all / 1 active / 2 inactive.
struct TConsultaTransportadoras {
    QString sql;
    QVariantHash parametros;
};
extern const char *const kColunasTransportadora[7][2];
TConsultaTransportadoras MontaListaTransportadoras(int coluna, const QString &texto, int status, int empresa, bool porParte);
// The listing's PARAMETRO line.
QString ParametroListaTransportadoras(const QString &aba, const QString &filtro, int coluna);

} // namespace nfe

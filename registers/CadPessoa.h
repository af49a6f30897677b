#pragma once
// The rules of the person register over the data module's shared person query (qryPessoas),
// in insert or edit: the contributor type that follows the registration, the save's checks in
// their order, the contacts and special sizes that need the person saved first, the company
// data from the CNPJ, the address from the postal code, the credit limit typed with the
// Brazilian format. Questions and warnings go through the dialog service; a refusal the user
// must read raises std::runtime_error (the global hook shows it).

#include "platform/cep/ClienteCep.h"

#include <QString>
#include <functional>

class TDados;
class TDMRotinas;
namespace db {
class DataSet;
}

namespace pessoas {

extern const char *const kTiposPessoa[2];      // "FÍSICA", "JURÍDICA"
extern const char *const kUFs[27];

// The CPF/CNPJ edit mask of the person type.
QString MascaraDocumento(const QString &tipo);

// "1.234,56" (or "1234,56", "1234.56") as an exact amount; refuses a negative value and a third
// decimal with the message in `erro`.
bool LerLimite(const QString &texto, QString &valor, QString *erro);

class TCadPessoa {
public:
    TCadPessoa(TDados &d, db::DataSet &pessoa);

    // The taxpayer register query (the fiscal module's ConsultaIE): writes IE and the regime
    // into the person when the authority answers, nothing otherwise.
    std::function<void(const QString &documento, const QString &uf, db::DataSet &pessoa)> ConsultarContribuinte;

    bool EmEdicao() const;
    // The contributor type follows the registration typed.
    void CorrigeIE();
    void SaiuDoApelido();
    void SaiuDaCidade(int codMun);
    // Limit typed: false (and the message shown) when refused.
    bool DefinirLimite(const QString &texto);

    // The save's checks, in order, without posting; `foco` names the field to focus on a
    // warning. False when refused (a warning shown, a question answered "Não"); raises for the
    // refusals the global hook shows.
    bool Conferir(QString *foco = nullptr);
    // F5: the checks, then post and commit. True when saved (or nothing was in edit).
    bool Gravar(QString *foco = nullptr);
    // Before a contact ("um contato") or a size ("um tamanho") is added: the person is checked
    // and saved first. False, with the warning that asks to complete the person, when that fails.
    bool GravarAntesDeDetalhe(const QString &oque);

    // F2 in CPF/CNPJ: the company data from the CNPJ, then the taxpayer register and the
    // address from the postal code. All fields or none: a failed look-up writes nothing.
    void BuscarCNPJ(TDMRotinas &rotinas, const cep::ClienteCep *cep);
    // F2 in CEP: the address of the first result (the quick register's rule).
    bool BuscarCep(const cep::ClienteCep &cliente);

    // The help buttons beside the regime ("REGIME TRIBUTARIO") and the contributor type
    // ("TIPO DE CONTRIBUINTE"): the help text kept in the database when there is one, else the
    // built-in one.
    void Ajuda(const QString &pergunta);

private:
    TDados &d_;
    db::DataSet &p_;
};

} // namespace pessoas

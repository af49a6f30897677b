#pragma once
// The rules of the company list and register, without the windows: the list's search and count,
// the defaults of a new company, the save's checks in their order, the documents (the placeholder
// CNPJ and IE only with a supervisor), the post with its audit, the basic registers a company needs
// to sell, the default taxes per kind of taxation, the regime warning, the CST boxes and the Ceará
// payment-link status. Secrets of the row (the card-payment service's and the product catalogue's
// tokens) never leave it: the edit shows a marker, a typed value replaces, an emptied box clears.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantHash>

class TDados;
class TDMRotinas;
namespace cep { class ClienteCep; }
namespace db { class DataSet; }

namespace empresas {

// ---- List ------------------------------------------------------------------------------------
// Sort columns of the list: 0 Código, 1 Fantasia, 2 Razão, 3 Cidade, 4 CNPJ, 5 IE.
extern const char *const kColunasLista[6];
extern const char *const kTitulosLista[6];

struct TFiltroLista {
    QString Where;             // "WHERE CODIGO > 0 ..." with bound parameters only
    QVariantHash Parametros;
};
// The condition of the list for the sort column `idx` and the search text; `porParte`: the
// active company searches names anywhere in the text.
TFiltroLista FiltroLista(int idx, const QString &texto, bool porParte);
// "SELECT ... FROM EMPRESA <where> ORDER BY <column> ASC|DESC".
QString SqlLista(const TFiltroLista &f, int idx, bool decrescente);
// "1 empresa na lista", "1.234 empresas na lista".
QString TextoContagem(qint64 n);
// The count of the filter; -1 when it failed (logged).
qint64 ContarLista(TDados &d, const TFiltroLista &f);

// ---- Register --------------------------------------------------------------------------------
// The two tokens of the row kept sealed.
extern const char *const kSegredosEmpresa[2];   // SUPER_TEF_TOKEN, TOKEN_COSMOS

// The defaults of a new company (padroes_empresa::AplicarNovaEmpresa, shared with the first
// company made at the first start), identity fields empty.
void AplicarPadroesNovaEmpresa(db::DataSet &ds);

struct TFalta {
    QString Texto;   // empty: nothing missing
    QString Campo;
};
// The required fields in the save's order ("Falta preencher").
TFalta ConferirObrigatorios(const db::DataSet &ds);

// CPF for "FÍSICA", CNPJ and IE (of UF) for "JURÍDICA". The placeholders "11111111111111" and
// "111111111111" pass only for a supervisor or with a supervisor's authorisation, audited. Empty
// when the documents pass; otherwise the refusal.
QString ConferirDocumentos(TDados &d, db::DataSet &ds);

// F2 in "CPF/CNPJ": the company's data from the CNPJ (only for "JURÍDICA", after the CNPJ passes).
// A refusal or a failed look-up raises std::runtime_error with the text; a natural person gets the
// warning and nothing else. True when the row was filled.
bool BuscarCNPJ(TDados &d, db::DataSet &ds, TDMRotinas &rotinas);
// F2 in "CEP": the address of the first result. False when nothing was found.
bool BuscarCep(TDados &d, db::DataSet &ds, const cep::ClienteCep &cliente);

// The columns that change ("COLUNA: antes -> depois"; the tokens and the logo only "alterado").
QStringList Mudancas(const db::DataSet &ds);

// What a secret edit shows for the stored value of `coluna`.
QString TextoInicialSegredo(const db::DataSet &ds, const QString &coluna);
// The edit's text into the row: the marker keeps the stored value, anything else replaces it
// (empty clears); the table's rule seals it at the post.
void AplicarSegredo(db::DataSet &ds, const QString &coluna, const QString &textoDaEdicao);

struct TResultadoGravacao {
    bool Gravou = false;
    TFalta Falta;            // a missing field (warning "Falta preencher")
    QString Erro;            // an invalid document
    int RegimeAntes = 0, RegimeNovo = 0;
    int SemTributacao = 0;   // products the regime warning counted (0: no warning)
};
// The save: checks, post (punctuation of an existing company's CNPJ removed), commit, audit,
// basic registers, the active company's row reopened, the regime warning. Dialogs go through the
// dialog service.
TResultadoGravacao Gravar(TDados &d, db::DataSet &ds);

// After a company is posted: the unit, brand, group and salesperson a sale needs, and the
// company's default salesperson. Failures are logged and the next one runs. Answers the number of
// statements that wrote something.
int SemearBasicos(TDados &d, int empresa);

// The company's products whose tax column of the regime (CSOSN for 1 and 4, CST otherwise) is
// blank; -1 when the count failed.
int ContarProdutosSemTributacao(TDados &d, int empresa, int regime);
QString TextoAvisoRegime(int regime, int quantidade);
// Shows the warning when products lack the new regime's column; answers their count.
int AvisarCadastroDoNovoRegime(TDados &d, int empresa, int regime);

// The four default-tax rows of the company, made when missing (two terminals at once never meet
// a key conflict).
void GarantirImpostosPadrao(TDados &d, int empresa);

// The CST, CSOSN and IPI boxes of "Por Tipo de Tributação": empty when accepted; otherwise the
// warning's text with the list of valid codes.
enum class TTipoCodigo { CST, CSOSN, IPI };
QString ConferirCodigoTributario(TTipoCodigo tipo, const QString &texto);

// The status line of the Ceará payment link.
QString StatusVinculacaoPagamento(const QString &obrigatorio, const QDate &vigencia, const QDate &hoje);

// The PIX explanation of the register.
QString ExplicacaoPix();

} // namespace empresas

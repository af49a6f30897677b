#pragma once
// The MDF-e list's rules without a screen: the tabs and their state letters, the list statement
// (typed text always bound as a parameter), the title click, the button-state rule, the 30-day
// count, the 24-hour test of a cancellation, the current row and the small validators of the
// event chains.

#include "base/util/EstadoCampo.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>
#include <vector>

namespace db { class Connection; }

// Tabs: 0 "Transmitido" T, 1 "Aberto" A, 2 "Encerrado" E, 3 "Cancelado" C, 4 "Duplicidade" D.
inline constexpr int kAbasMDFe = 5;
QString LetraAbaMDFe(int aba);
QString RotuloAbaMDFe(int aba);
// Columns: 0 Número, 1 Data, 2 Chave, 3 Protocolo, 4 Valor Carga.
inline constexpr int kColunasMDFe = 5;
QStringList TitulosColunasMDFe();

struct TFiltroListaMDFe {
    int Empresa = 0;
    QDate Inicio, Fim;
    QString Texto;
    int Coluna = 0;              // the search and sort column
    bool Descendente = false;
    int Aba = 0;
    bool PorParte = false;       // the company's PESQUISA_POR_PARTE: search anywhere in the text
    int Limite = 0;              // rows of the first screen (0: all)
};

struct TComandoMDFe {
    QString Sql;
    QVariantHash Parametros;
};
TComandoMDFe ComandoListaMDFe(const TFiltroListaMDFe &f);
// A click on a column title: the same column while ascending turns the order to descending, any
// other click sets ascending; the clicked column becomes the search column.
void CliqueTituloMDFe(TFiltroListaMDFe &f, int coluna);

struct TLinhaMDFe {
    int Codigo = 0;
    int Numero = 0;
    QString Serie;
    QDate Data, DataEmissao;
    QString Chave, Protocolo, Situacao, Tipo, Xml;
    db::Decimal ValorCarga;
};
std::vector<TLinhaMDFe> ListarMDFe(db::Connection &c, const TFiltroListaMDFe &f);
std::optional<TLinhaMDFe> LerLinhaMDFe(db::Connection &c, int codigo);

struct TBotoesMDFe {
    bool Novo = false, Alterar = false, Cancelar = false, Recuperar = false, Encerrar = false, Imprimir = false,
         Eventos = false, Relatorio = true, Enviar = false;
};
TBotoesMDFe EstadoBotoesMDFe(bool editar, bool incluir, int aba);

// Manifests of the company in T, issued more than 30 days ago, outside the test environment (the
// home panel's notice counts the same).
int ContarMDFeSemEncerramento(db::Connection &c, int empresa);
QString AvisoMDFeSemEncerramento(int quantos);
// Whether a cancellation asks first: the issue date (a date without time) more than one day
// before now.
bool CancelamentoAposPrazoMDFe(const QDate &emissao, const QDateTime &agora);
extern const char *const kPerguntaPrazoCancelamentoMDFe;

// The company's CNPJ with blanks, brackets, commas, hyphens, points and slashes removed.
QString CnpjEmpresaMDFe(db::Connection &c, int empresa);

// The validators of the event chains.
enum class TDocumentoAceito { Cpf, Cnpj, CpfOuCnpj };
TEstadoCampo EstadoCpfCnpjMDFe(const QString &texto, TDocumentoAceito aceito);
// The payment component: the layout's codes 01, 02, 03, 04 and 99.
TEstadoCampo EstadoComponenteMDFe(const QString &texto);
// The ordinal the payment record carries for a code (01 -> 0 ... 99 -> 4); -1 outside the layout.
int OrdinalComponenteMDFe(const QString &texto);
// Keys pasted into the inclusion dialog: split at commas, each piece stripped of punctuation and
// blanks, only pieces of 44 characters kept in their order.
QStringList ChavesDoTextoMDFe(const QString &texto);
TEstadoCampo EstadoChavesMDFe(const QString &texto);
TEstadoCampo EstadoChavePixMDFe(const QString &texto);
TEstadoCampo EstadoCodigoBancoMDFe(const QString &texto);
TEstadoCampo EstadoAgenciaMDFe(const QString &texto);

// The next event sequence of a manifest: the largest over all its events plus one (1 with none).
int ProximaSequenciaEventoMDFe(db::Connection &c, const QString &chave);

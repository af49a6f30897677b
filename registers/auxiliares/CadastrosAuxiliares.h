#pragma once
// The small registers the checkout reads: salespeople (of the active company), restaurant tables
// (generated in a batch), card machines with the card brands each accepts, and delivery people.
// Lists with typed values as parameters, codes of the largest-plus-one kind, and each save in one
// transaction. No widget here: the windows live in ui/.

#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>
#include <QVector>

class TDados;

namespace cadastros {

// How a list is searched and ordered: by the code column (the text must be a whole number) or by
// the name column (the text starts the name, or appears anywhere in it when `porParte`).
struct TBusca {
    bool PorCodigo = true;
    QString Texto;
    bool Decrescente = false;
    bool PorParte = false;
};

// ---- Salespeople ---------------------------------------------------------------------------
struct TVendedor {
    qint64 Codigo = 0;
    QString Nome;
    bool Ativo = true;
    db::Decimal CMA, CMP;
    qint64 Empresa = 0;
};
// The active company's salespeople only.
QVector<TVendedor> ListarVendedores(TDados &d, const TBusca &b);
// A new one: the largest code of every company plus one, active, no commission, this company.
TVendedor NovoVendedor(TDados &d);
// Refuses an empty name ("Falta preencher" / "Digite o Nome!"); writes and commits. A salesperson
// of another company is never written. False when refused.
bool GravarVendedor(TDados &d, TVendedor &v, bool novo);
// Asks "Excluir registro", then a supervisor (unless the user is one); deletes and commits at
// once. A refused deletion says "Não foi possível excluir o vendedor!". True when deleted.
bool ExcluirVendedor(TDados &d, qint64 codigo);

// ---- Restaurant tables ------------------------------------------------------------------------
inline constexpr int kMaxMesasPorVez = 999;
struct TMesa {
    qint64 Codigo = 0;
    QString Descricao, Situacao, Nome;   // Nome: as the list shows it (VIRTUAL_MESA)
};
// By code only; with the name column chosen the text is ignored.
QVector<TMesa> ListarMesas(TDados &d, const TBusca &b);
// Asks the confirmation and the quantity, then generates the tables in one transaction ("MESA n",
// free, total 0, the logged company). Returns how many were made (0 when refused or cancelled).
int GerarMesas(TDados &d);
// The generation itself, without questions: all or nothing. Throws when the count is refused.
int GerarMesas(TDados &d, int quantidade);

// ---- Card machines ------------------------------------------------------------------------------
struct TBandeira {
    const char *Nome;
    const char *Codigo;
};
// The eleven brands in list order, with the codes of the payment group (tBand).
const QVector<TBandeira> &Bandeiras();
struct TMaquinaCartao {
    qint64 Codigo = 0;
    QString Nome, CnpjAdquirente, Instituicao, Modelo, NroSerie, IdTerminal, Obs;
    db::Decimal Taxa;
    bool Ativo = true;
};
QVector<TMaquinaCartao> ListarMaquinas(TDados &d, const TBusca &b, const QString &colunaOrdem = QStringLiteral("CODIGO"));
TMaquinaCartao NovaMaquina(TDados &d);
QStringList BandeirasDaMaquina(TDados &d, qint64 codigo);
// Refuses an empty name ("Digite o Nome da maquina!"); writes the machine and replaces its brands
// in one transaction (no brand marked removes them all). False when refused.
bool GravarMaquina(TDados &d, TMaquinaCartao &m, bool nova, const QStringList &codigosBandeiras);

// ---- Delivery people ------------------------------------------------------------------------------
struct TEntregador {
    qint64 Codigo = 0;
    QString Nome;
};
QVector<TEntregador> ListarEntregadores(TDados &d, const TBusca &b);
bool GravarEntregador(TDados &d, TEntregador &e, bool novo);

// The whole number a code search takes, or -1 when the text is not one (it then finds nothing).
qint64 CodigoDaBusca(const QString &texto);

} // namespace cadastros

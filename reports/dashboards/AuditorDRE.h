#pragma once
// The data under the income statement, checked for one company: refunds booked on expense
// accounts, payables without account, products sold without cost, accounts without group,
// unreal costs and receipts of cancelled sales. Each count is one query; each fix is one
// statement in a transaction of its own, written to the "AuditoriaDRE" log. The audit screen
// makes one for every check or fix and frees it at once.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>

namespace db {
class Connection;
class Query;
} // namespace db

namespace paineis {

class TAuditorDRE {
public:
    TAuditorDRE(db::Connection &aConexao, int aEmpresa) : FConexao(aConexao), FEmpresa(aEmpresa) {}

    // The counts (both outputs 0 before the query runs; the database's failures pass on).
    void ContarDevolucoes(int &aQtd, db::Decimal &aValor);
    void ContarTitulos(int &aQtd, db::Decimal &aValor);
    void ContarProdutos(int &aQtd, db::Decimal &aReceita);
    void ContarContas(int &aQtd, db::Decimal &aValor);
    void ContarCustoIrreal(int &aQtd, db::Decimal &aCmv);
    void ContarNfceOrfas(int &aQtd, db::Decimal &aValor);

    // 1 January of this year to today: the period of the period-bound checks.
    static void PeriodoPadrao(QDate &aDI, QDate &aDF);

    // The refunds' account: the lowest account of the company (or of every company) whose
    // description starts with "DEVOLU" and whose group is none of those the refund count reads;
    // 0 when none.
    int ContaDestinoDevolucao();

    // The fixes: the rows changed, or whether a row changed.
    int CorrigirDevolucoes();
    bool ClassificarTitulo(int aTitulo, int aPlano);
    int ClassificarPorFornecedor(int aFornecedor, int aPlano);
    bool GravarCustoProduto(int aProduto, const db::Decimal &aCusto);
    int AplicarCustosSugeridos();
    bool ClassificarConta(int aConta, const QString &aGrupo, const QString &aSub);
    bool CorrigirCustoProduto(int aProduto, const db::Decimal &aCusto);
    int CancelarVendasVazias();

    // The list of each of the audit screen's seven tabs (0 to 6), with the parameter EMP
    // (and DI, DF for tabs 2 and 4).
    static QString SqlLista(int aAba);

    // "0.00##" with the decimal comma: the costs of the log lines.
    static QString Custo(const db::Decimal &v);

    static constexpr const char *MSG_SEM_CONTA =
        "Não existe conta de DEVOLUÇÃO no plano de contas. Cadastre uma antes de corrigir.";

    // Today and now (tests fix them).
    static std::function<QDate()> Hoje;
    static std::function<QTime()> Agora;

private:
    // A query opened on the connection, with EMP (and DI, DF) set when the text has them.
    std::unique_ptr<db::Query> AbrirConsulta(const QString &aSql);
    // The field of the first row as a number; 0 without rows.
    db::Decimal ValorUnico(const QString &aSql, const QString &aCampo);
    // One statement in a transaction of its own: the rows affected. A failure is rolled back,
    // logged with the operation and passed on.
    int Executar(const QString &aOperacao, const QString &aSql, const QVariantHash &aParams);
    void Contar(const QString &aSql, int &aQtd, db::Decimal &aValor);

    db::Connection &FConexao;
    int FEmpresa;
};

} // namespace paineis

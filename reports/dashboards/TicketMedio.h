#pragma once
// The average-ticket panel's figures: finished sales of the company in the period and in the
// run of days before it, by hour, weekday, day, ticket size, payment method, channel, product
// and seller, written as the page's data literal (numbers with at most four decimals).

#include "reports/dashboards/PainelDados.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace db {
class Connection;
class Query;
} // namespace db

namespace paineis {

// One member of a list's rows: key in the literal, query column and kind ('i' integer,
// 'n' number, 'd' date, 't' text, trimmed).
struct TCampoJson {
    QString Nome;
    QString Coluna;
    char Tipo = 't';
};

class TTicketMedio {
public:
    TTicketMedio(db::Connection &Conexao, int Empresa, const QString &RazaoSocial)
        : FConexao(Conexao), FEmpresa(Empresa), FRazao(RazaoSocial) {}

    // The data literal of the period (Periodo as AplicarPreset gives it); Agora is geradoEm.
    QString MontarDados(const TPeriodoPainel &Periodo, const QDateTime &Agora);

    // A query on the connection with EMP, DI, DF, DIANT, DFANT bound when the text holds them.
    std::unique_ptr<db::Query> AbrirConsulta(const QString &Sql);
    // Appends "," + key + ":[" + one object per row + "]".
    void AcrescentarLista(QString &Saida, const QString &Chave, const QString &Sql, const std::vector<TCampoJson> &Campos);

    // How the page names a stored channel code ("Vuk" for an empty TELA and "VUK").
    static QString NomeCanal(const QString &Codigo);
    // Sampling step of the ticket distribution: 1 up to 5000 sales, else qtd / 5000 + 1.
    static qint64 PassoTickets(qint64 Qtd) { return Qtd <= 5000 ? 1 : Qtd / 5000 + 1; }

private:
    // A query on the connection given with EMP and the dates of Periodo bound when the text holds them.
    std::unique_ptr<db::Query> Abrir(db::Connection &Conexao, const QString &Sql, const TPeriodoPainel &Periodo) const;

    db::Connection &FConexao;
    int FEmpresa;
    QString FRazao;
    TPeriodoPainel FPeriodo;
    // The reads of a computation run at once on side connections, kept for the next one.
    TLeiturasParalelas FLeitores{8, QStringLiteral("Dashboard")};
};

} // namespace paineis

/*
 * Gives screens shortcuts for committing, running a statement, opening the cash summary and
 * checking a sale's card payments. The forms without a connection fetch the module's one and pass
 * it to the form that does the work. CarregarResumoCaixa instead runs on the query object it
 * receives and turns errors into a message.
 */
#include "core/data/FuncoesDados.h"

#include "core/data/Consulta.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <stdexcept>

namespace {

db::Connection &conexaoDoModulo()
{
    // Throws when the module does not exist yet, so the short forms must be called after its
    // creation.
    if (!Dados)
        throw std::logic_error("modulo de dados nao criado");
    return Dados->Conexao;
}

const QString kSqlResumo = QStringLiteral(
    "SELECT * FROM RESUMO_CAIXA WHERE LOTE = :LOTE AND USUARIO = :USUARIO ORDER BY FLAG, HISTORICO");

const QString kSqlProdutos = QStringLiteral(
    "SELECT P.CODIGO, P.DESCRICAO, P.UNIDADE, SUM(D.QTD) AS QTD, SUM(D.TOTAL) AS TOTAL "
    "FROM VENDAS_MASTER V "
    "JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO "
    "JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
    "WHERE V.LOTE = :LOTE AND V.FK_USUARIO = :USUARIO AND V.SITUACAO = 'F' "
    "GROUP BY P.CODIGO, P.DESCRICAO, P.UNIDADE "
    "ORDER BY P.DESCRICAO");

} // namespace

void ConfirmaTransacao()
{
    ConfirmaTransacao(conexaoDoModulo());
}

void ConfirmaTransacao(db::Connection &Conexao)
{
    if (Conexao.isOpen())
        Conexao.commit(); // commits only when the shared transaction is active
}

void ExecutaSQL(const QString &SQL)
{
    ExecutaSQL(conexaoDoModulo(), SQL);
}

void ExecutaSQL(db::Connection &Conexao, const QString &SQL)
{
    // If the statement throws, the commit is not reached. On success the commit also covers work
    // already pending in the shared transaction.
    Conexao.execute(SQL);
    ConfirmaTransacao(Conexao);
}

bool CarregarResumoCaixa(int Tipo, int Lote, int Usuario, QString &Msg, TConsulta &Query)
{
    // Cleared first so that a failed call leaves no rows or parameters from the previous one.
    Msg.clear();
    Query.Fechar();
    Query.DefinirSQL(QString());
    Query.Parametros.clear();
    try {
        Query.DefinirSQL(Tipo == 0 ? kSqlResumo : kSqlProdutos);
        // Both queries use the same two parameter names, so one list serves either.
        Query.Parametros = {{QStringLiteral("LOTE"), Lote}, {QStringLiteral("USUARIO"), Usuario}};
        Query.Abrir();
    } catch (const std::exception &e) {
        const auto *d = dynamic_cast<const db::Error *>(&e);
        Msg = QStringLiteral("Erro ao executar consulta: ") + (d ? d->message() : QString::fromUtf8(e.what()));
        return false;
    }
    if (Query.Vazia()) {
        Msg = QStringLiteral("Não exite dados Para Exibir!!");
        return false;
    }
    return true;
}

bool VendaUsaTef(int Venda, const QString &UsaTef)
{
    return VendaUsaTef(conexaoDoModulo(), Venda, UsaTef);
}

bool VendaUsaTef(db::Connection &Conexao, int Venda, const QString &UsaTef)
{
    if (UsaTef != QLatin1String("S"))
        return false;
    // Payments are summed per method before the test, so 50.00 and -50.00 on one method total 0
    // and do not count. No matching row gives a null result, read below as false.
    const QVariant r = Conexao.scalar(
        QStringLiteral("SELECT FIRST 1 1 FROM ("
                       "  SELECT F.ID_FORMA, SUM(F.VALOR) AS VALOR FROM VENDAS_FPG F "
                       "  WHERE F.VENDAS_MASTER = :VENDA AND F.TIPO IN ('C', 'E', 'I', 'R', 'O', 'P', 'A') "
                       "  GROUP BY F.ID_FORMA) G "
                       "JOIN FORMA_PAGAMENTO P ON P.CODIGO = G.ID_FORMA "
                       "WHERE G.VALOR > 0 AND (P.USA_TEF = 'S' OR P.USA_SUPERTEF = 'S')"),
        {{QStringLiteral("VENDA"), Venda}});
    return !r.isNull();
}

/*
 * Builds the roll receipts of one settlement and of a batch settlement, and prints them. Each
 * builder loads its template, fills frxDBRecibo from its own query, then hands the same query
 * object and report to empresaECliente, which adds what both receipts share. The printing
 * functions build the report and send it to DMImpressao().
 */
#include "finance/ReciboReceber.h"

#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"

#include <QDir>

namespace financeiro {

namespace {

// Comes last in both builders: it reuses the caller's query for two more statements and then
// commits the connection, so the caller must have taken its own rows out of q before.
void empresaECliente(TDados &d, db::Query &q, relatorio::TRelatorio &rel, int cliente)
{
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    // The LEFT JOIN keeps a customer whose CODMUN matches no city; CIDADE is then null.
    q.exec(QStringLiteral("SELECT P.*, C.DESCRICAO AS CIDADE FROM PESSOA P LEFT JOIN CIDADE C ON C.CODIGO = P.CODMUN "
                          "WHERE P.CODIGO = :P"),
           {{QStringLiteral("P"), cliente}});
    rel.definirDados(QStringLiteral("frxDBClientes"), relatorio::TTabela::daConsulta(q));
    d.Conexao.commit();
    rel.definirVariavel(QStringLiteral("CAIXA"), QStringLiteral("CAIXA GERAL"));
    rel.definirVariavel(QStringLiteral("USUARIO"), d.vUsuario);
}

} // namespace

relatorio::TRelatorio MontaReciboReceber(TDados &d, int recebimento, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("RelReciboBobina.xml")));
    db::Query q(d.Conexao);
    // With a VALOR_PARCELA of 100.00, interest of 5.00 and a discount of 2.00, SALDO_C_JUROS is
    // 105.00 and TSALDO 103.00.
    q.exec(QStringLiteral("SELECT RC.*, R.DOC, R.DTVENCIMENTO, R.FKCLIENTE AS CLIENTE_TITULO, R.FKEMPRESA AS EMPRESA_TITULO, "
                          "CAST(RC.VALOR_PARCELA + RC.JUROS AS NUMERIC(18,2)) AS SALDO_C_JUROS, "
                          "CAST(RC.VALOR_PARCELA + RC.JUROS - RC.DESCONTO AS NUMERIC(18,2)) AS TSALDO "
                          "FROM CRRECEBIMENTO RC JOIN CRECEBER R ON R.CODIGO = RC.FKRECEBER WHERE RC.CODIGO = :C"),
           {{QStringLiteral("C"), recebimento}});
    const relatorio::TTabela recibo = relatorio::TTabela::daConsulta(q);
    // An unknown receipt gives no row, so the customer stays 0 and the report is still returned,
    // with frxDBRecibo empty.
    const int cliente = recibo.linhas() > 0 ? recibo.valor(0, QStringLiteral("CLIENTE_TITULO")).toInt() : 0;
    rel.definirDados(QStringLiteral("frxDBRecibo"), recibo);
    empresaECliente(d, q, rel, cliente);
    return rel;
}

void ImprimirReciboReceber(TDados &d, int recebimento, const QString &pastaRelatorios)
{
    const relatorio::TRelatorio rel = MontaReciboReceber(d, recebimento, pastaRelatorios);
    rel.imprimirBobina(DMImpressao());
}

relatorio::TRelatorio MontaReciboLote(TDados &d, int lote, int cliente, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("RelReciboBobinaLote.xml")));
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT * FROM CRRECEBIMENTO_LOTE WHERE CODIGO = :C"), {{QStringLiteral("C"), lote}});
    rel.definirDados(QStringLiteral("frxDBRecibo"), relatorio::TTabela::daConsulta(q));
    empresaECliente(d, q, rel, cliente);
    return rel;
}

void ImprimirReciboLote(TDados &d, int lote, int cliente, const QString &pastaRelatorios)
{
    const relatorio::TRelatorio rel = MontaReciboLote(d, lote, cliente, pastaRelatorios);
    rel.imprimirBobina(DMImpressao());
}

} // namespace financeiro

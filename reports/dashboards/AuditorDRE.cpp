#include "reports/dashboards/AuditorDRE.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

namespace paineis {

namespace {

const QString CAT_AUDITORIA = QStringLiteral("AuditoriaDRE");
using db::Decimal;

// The refunds booked as expenses: the company's cash-book rows whose history starts with
// "DEVOLUCAO" on an account of the groups DOP, DFI or DED. Read from the index of the history
// (the company's index would walk every row of the company).
const QString DEVOLUCOES = QStringLiteral(
    " FROM CAIXA C JOIN PLANO P ON P.CODIGO = C.FKPLANO"
    " WHERE C.EMPRESA + 0 = :EMP AND UPPER(C.HISTORICO) STARTING WITH 'DEVOLUCAO'"
    " AND COALESCE(P.GRUPO_DRE, '') IN ('DOP', 'DFI', 'DED')");

// The payables outside the statement: no account of their own and no payment with one.
const QString SEM_CONTA = QStringLiteral(
    "T.FKEMPRESA = :EMP AND COALESCE(T.FK_PLANO, 0) = 0"
    " AND NOT EXISTS (SELECT 1 FROM CPPAGAMENTO PG WHERE PG.FKPAGAR = T.CODIGO AND PG.FKPLANO > 0)");

// Accounts without group, of the company or of every company.
const QString SEM_GRUPO = QStringLiteral(
    "COALESCE(P.FKEMPRESA, :EMP) = :EMP AND COALESCE(TRIM(P.GRUPO_DRE), '') = ''");

// The unreal costs: above ten times the sale price (the whole register), as the computed index
// IDX_PRODUTO_CUSTO_IRREAL keeps them.
const QString IRREAL = QStringLiteral("IIF(P.PR_CUSTO > 0 AND P.PR_VENDA > 0 AND P.PR_CUSTO > P.PR_VENDA * 10, 1, NULL) = 1");
// The products without cost (of every company), read from the computed index
// IDX_PRODUTO_SEM_CUSTO: the register is far smaller than the items sold.
const QString SEM_CUSTO = QStringLiteral("COALESCE(P.PR_CUSTO, 0) = 0");

// Quantity of a product sold without item cost in the company's finished sales of the period.
const QString QTD_SEM_CUSTO_PERIODO = QStringLiteral(
    "(SELECT SUM(D.QTD) FROM VENDAS_DETALHE D JOIN VENDAS_MASTER V ON V.CODIGO = D.FKVENDA"
    " WHERE D.ID_PRODUTO = P.CODIGO AND D.SITUACAO = 'F' AND COALESCE(D.PR_CUSTO, 0) = 0"
    " AND V.SITUACAO = 'F' AND V.FKEMPRESA = :EMP AND V.DATA_SAIDA BETWEEN :DI AND :DF)");

// The unit price of the product's latest purchase of the company with a price above 0.
const QString ULTIMA_COMPRA = QStringLiteral(
    "(SELECT FIRST 1 I.VL_UNITARIO FROM COMPRA_ITENS I JOIN COMPRA CO ON CO.ID = I.FK_COMPRA"
    " WHERE I.FK_PRODUTO = P.CODIGO AND I.VL_UNITARIO > 0 AND CO.EMPRESA = :EMP"
    " ORDER BY CO.DTENTRADA DESC, CO.ID DESC, I.ID DESC)");

// The authorised receipts of cancelled sales: from the company's cancelled sales (the computed
// index IDX_VENDAS_MASTER_CANCELADA) to their receipts; the outer join keeps that order and the
// conditions on the receipt make it an inner one.
const QString ORFAS = QStringLiteral(
    " FROM VENDAS_MASTER V LEFT JOIN NFCE_MASTER N ON N.FK_VENDA = V.CODIGO"
    " WHERE IIF(V.SITUACAO = 'C', V.FKEMPRESA, NULL) = :EMP AND N.FKEMPRESA + 0 = :EMP AND N.SITUACAO || '' = 'T'"
    " AND N.NUMERO + 0 > 0");

// An empty finished sale of the company, and what holds it back (empty: nothing). The finished
// sales without a total are read from the computed index IDX_VENDAS_MASTER_VAZIA (the company's
// index would walk every sale of the company).
const QString VAZIA = QStringLiteral(
    "IIF(V.SITUACAO = 'F' AND COALESCE(V.TOTAL, 0) <= 0, V.FKEMPRESA, NULL) = :EMP"
    " AND NOT EXISTS (SELECT 1 FROM VENDAS_DETALHE D WHERE D.FKVENDA = V.CODIGO)");
const QString TEM_NFCE = QStringLiteral(
    "EXISTS (SELECT 1 FROM NFCE_MASTER N WHERE N.FK_VENDA = V.CODIGO AND COALESCE(N.SITUACAO, '') <> 'C')");
const QString TEM_NFE = QStringLiteral("EXISTS (SELECT 1 FROM NFE_MASTER E WHERE E.FKVENDA = V.CODIGO AND E.SITUACAO = '2')");
const QString TEM_TITULO = QStringLiteral("EXISTS (SELECT 1 FROM CRECEBER R WHERE R.FK_VENDA = V.CODIGO)");
const QString TEM_FPG = QStringLiteral("EXISTS (SELECT 1 FROM VENDAS_FPG F WHERE F.VENDAS_MASTER = V.CODIGO)");

QVariant ParamDec(const Decimal &v) { return QVariant::fromValue(v); }
QString Inteiro(qint64 v) { return QString::number(v); }

} // namespace

std::function<QDate()> TAuditorDRE::Hoje = [] { return QDate::currentDate(); };
std::function<QTime()> TAuditorDRE::Agora = [] { return QTime::currentTime(); };

QString TAuditorDRE::Custo(const Decimal &v)
{
    Decimal r = v.rounded(4).normalized();
    if (r.scale() < 2)
        r = r.rescaled(2);
    QString t = r.toString();
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    return t;
}

void TAuditorDRE::PeriodoPadrao(QDate &aDI, QDate &aDF)
{
    aDF = Hoje();
    aDI = QDate(aDF.year(), 1, 1);
}

std::unique_ptr<db::Query> TAuditorDRE::AbrirConsulta(const QString &aSql)
{
    auto q = std::make_unique<db::Query>(FConexao, &FConexao.reading());
    q->prepare(aSql);
    const QStringList nomes = q->paramNames();
    if (nomes.contains(QLatin1String("EMP")))
        q->bind(QStringLiteral("EMP"), FEmpresa);
    if (nomes.contains(QLatin1String("DI")) || nomes.contains(QLatin1String("DF"))) {
        QDate di, df;
        PeriodoPadrao(di, df);
        if (nomes.contains(QLatin1String("DI")))
            q->bind(QStringLiteral("DI"), di);
        if (nomes.contains(QLatin1String("DF")))
            q->bind(QStringLiteral("DF"), df);
    }
    q->exec();
    return q;
}

Decimal TAuditorDRE::ValorUnico(const QString &aSql, const QString &aCampo)
{
    auto q = AbrirConsulta(aSql);
    if (!q->next())
        return Decimal();
    const db::Field f = q->field(aCampo);
    return f.isNull() ? Decimal() : f.asDecimal();
}

void TAuditorDRE::Contar(const QString &aSql, int &aQtd, Decimal &aValor)
{
    aQtd = 0;
    aValor = Decimal();
    auto q = AbrirConsulta(aSql);
    if (q->next()) {
        aQtd = static_cast<int>(q->field(0).asInt());
        aValor = q->field(1).isNull() ? Decimal() : q->field(1).asDecimal();
    }
}

void TAuditorDRE::ContarDevolucoes(int &aQtd, Decimal &aValor)
{
    Contar(QStringLiteral("SELECT COUNT(*), SUM(C.SAIDA)") + DEVOLUCOES, aQtd, aValor);
}

void TAuditorDRE::ContarTitulos(int &aQtd, Decimal &aValor)
{
    Contar(QStringLiteral("SELECT COUNT(*), SUM(T.VALOR) FROM CPAGAR T WHERE ") + SEM_CONTA, aQtd, aValor);
}

void TAuditorDRE::ContarProdutos(int &aQtd, Decimal &aReceita)
{
    // From the products without cost to their items: the register is far smaller than the items
    // ("+ 0" keeps the engine from reading every item and looking its product up instead). The
    // items are sorted by their sale before their sales are looked up, so that the sales' pages
    // are read once each, in the table's order, instead of once per item at random.
    Contar(QStringLiteral(
               "SELECT COUNT(DISTINCT I.PRD), SUM(I.TOTAL) FROM ("
               "SELECT D.FKVENDA, D.ID_PRODUTO AS PRD, D.TOTAL FROM PRODUTO P JOIN VENDAS_DETALHE D ON D.ID_PRODUTO = P.CODIGO + 0"
               " WHERE ") + SEM_CUSTO + QStringLiteral(" AND COALESCE(D.PR_CUSTO, 0) = 0 AND D.SITUACAO = 'F' ORDER BY D.FKVENDA) I"
               " JOIN VENDAS_MASTER V ON V.CODIGO = I.FKVENDA WHERE V.SITUACAO = 'F' AND V.FKEMPRESA + 0 = :EMP"),
           aQtd, aReceita);
}

void TAuditorDRE::ContarContas(int &aQtd, Decimal &aValor)
{
    Contar(QStringLiteral("SELECT COUNT(*), SUM(X.V) FROM PLANO P"
                          " LEFT JOIN (SELECT FK_PLANO, SUM(VALOR) V FROM CPAGAR WHERE FKEMPRESA = :EMP GROUP BY FK_PLANO) X"
                          " ON X.FK_PLANO = P.CODIGO WHERE ") +
               SEM_GRUPO,
           aQtd, aValor);
}

void TAuditorDRE::ContarCustoIrreal(int &aQtd, Decimal &aCmv)
{
    Contar(QStringLiteral("SELECT COUNT(*), SUM(COALESCE(") + QTD_SEM_CUSTO_PERIODO +
               QStringLiteral(", 0) * P.PR_CUSTO) FROM PRODUTO P WHERE ") + IRREAL,
           aQtd, aCmv);
}

void TAuditorDRE::ContarNfceOrfas(int &aQtd, Decimal &aValor)
{
    Contar(QStringLiteral("SELECT COUNT(*), SUM(N.TOTAL)") + ORFAS, aQtd, aValor);
}

int TAuditorDRE::ContaDestinoDevolucao()
{
    return static_cast<int>(
        ValorUnico(QStringLiteral("SELECT MIN(P.CODIGO) AS CODIGO FROM PLANO P WHERE UPPER(P.DESCRICAO) STARTING WITH 'DEVOLU'"
                                  " AND COALESCE(P.FKEMPRESA, :EMP) = :EMP AND COALESCE(P.GRUPO_DRE, '') NOT IN ('DOP', 'DFI', 'DED')"),
                   QStringLiteral("CODIGO"))
            .rounded(0)
            .mantissa());
}

int TAuditorDRE::Executar(const QString &aOperacao, const QString &aSql, const QVariantHash &aParams)
{
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = 10;
    auto tx = FConexao.newTransaction(o);
    try {
        tx->start();
        db::Query q(FConexao, tx.get());
        q.prepare(aSql);
        const QStringList nomes = q.paramNames();
        if (nomes.contains(QLatin1String("EMP")))
            q.bind(QStringLiteral("EMP"), FEmpresa);
        for (auto it = aParams.cbegin(); it != aParams.cend(); ++it)
            q.bind(it.key(), it.value());
        const int n = q.exec();
        tx->commit();
        return n;
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(CAT_AUDITORIA, aOperacao, QString::fromUtf8(e.what()));
        throw;
    }
}

int TAuditorDRE::CorrigirDevolucoes()
{
    const int destino = ContaDestinoDevolucao();
    if (destino <= 0)
        throw std::runtime_error(MSG_SEM_CONTA);
    const QString op = QStringLiteral("corrigir devolucoes");
    const QDateTime inicio = TLog::Inicio(CAT_AUDITORIA, op);
    const int n = Executar(op,
                           QStringLiteral("UPDATE CAIXA C SET C.FKPLANO = :DEST WHERE C.EMPRESA + 0 = :EMP"
                                          " AND UPPER(C.HISTORICO) STARTING WITH 'DEVOLUCAO'"
                                          " AND C.FKPLANO IN (SELECT P.CODIGO FROM PLANO P"
                                          " WHERE COALESCE(P.GRUPO_DRE, '') IN ('DOP', 'DFI', 'DED'))"),
                           {{QStringLiteral("DEST"), destino}});
    TLog::Info(CAT_AUDITORIA, QStringLiteral("devolucoes reclassificadas"), Inteiro(n) + QStringLiteral(" lancamento(s) para a conta ") + Inteiro(destino));
    TLog::Fim(CAT_AUDITORIA, op, QString(), inicio);
    return n;
}

bool TAuditorDRE::ClassificarTitulo(int aTitulo, int aPlano)
{
    if (aTitulo < 1 || aPlano < 1)
        return false;
    const int n = Executar(QStringLiteral("classificar titulo"),
                           QStringLiteral("UPDATE CPAGAR SET FK_PLANO = :PLANO WHERE CODIGO = :TIT AND COALESCE(FK_PLANO, 0) = 0"),
                           {{QStringLiteral("PLANO"), aPlano}, {QStringLiteral("TIT"), aTitulo}});
    if (n > 0)
        TLog::Info(CAT_AUDITORIA, QStringLiteral("titulo classificado"), QStringLiteral("titulo ") + Inteiro(aTitulo) + QStringLiteral(" -> conta ") + Inteiro(aPlano));
    return n > 0;
}

int TAuditorDRE::ClassificarPorFornecedor(int aFornecedor, int aPlano)
{
    if (aPlano < 1)
        return 0;
    const int n = Executar(QStringLiteral("classificar por fornecedor"),
                           QStringLiteral("UPDATE CPAGAR T SET T.FK_PLANO = :PLANO WHERE COALESCE(T.FKFORNECE, 0) = :FORN AND ") + SEM_CONTA,
                           {{QStringLiteral("PLANO"), aPlano}, {QStringLiteral("FORN"), aFornecedor}});
    TLog::Info(CAT_AUDITORIA, QStringLiteral("titulos do fornecedor classificados"),
               Inteiro(n) + QStringLiteral(" titulo(s) do fornecedor ") + Inteiro(aFornecedor) + QStringLiteral(" -> conta ") + Inteiro(aPlano));
    return n;
}

bool TAuditorDRE::GravarCustoProduto(int aProduto, const Decimal &aCusto)
{
    if (aProduto < 1 || !(aCusto > Decimal()))
        return false;
    const int n = Executar(QStringLiteral("gravar custo"),
                           QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = :CUSTO WHERE CODIGO = :PROD AND COALESCE(PR_CUSTO, 0) = 0"),
                           {{QStringLiteral("CUSTO"), ParamDec(aCusto)}, {QStringLiteral("PROD"), aProduto}});
    if (n > 0)
        TLog::Info(CAT_AUDITORIA, QStringLiteral("custo gravado"), QStringLiteral("produto ") + Inteiro(aProduto) + QStringLiteral(" -> ") + Custo(aCusto));
    return n > 0;
}

int TAuditorDRE::AplicarCustosSugeridos()
{
    // Only the company's products, at the price of the company's own purchases: the count of
    // products sold without cost is the company's.
    const QString op = QStringLiteral("aplicar custos sugeridos");
    const QDateTime inicio = TLog::Inicio(CAT_AUDITORIA, op);
    const int n = Executar(op,
                           QStringLiteral("UPDATE PRODUTO P SET P.PR_CUSTO = ") + ULTIMA_COMPRA +
                               QStringLiteral(" WHERE ") + SEM_CUSTO + QStringLiteral(" AND P.EMPRESA = :EMP AND EXISTS ("
                                              "SELECT 1 FROM COMPRA_ITENS I JOIN COMPRA CO ON CO.ID = I.FK_COMPRA"
                                              " WHERE I.FK_PRODUTO = P.CODIGO AND I.VL_UNITARIO > 0 AND CO.EMPRESA = :EMP)"),
                           {});
    TLog::Info(CAT_AUDITORIA, QStringLiteral("custos aplicados"), Inteiro(n) + QStringLiteral(" produto(s) pelo custo da ultima compra"));
    TLog::Fim(CAT_AUDITORIA, op, QString(), inicio);
    return n;
}

bool TAuditorDRE::ClassificarConta(int aConta, const QString &aGrupo, const QString &aSub)
{
    if (aConta < 1 || aGrupo.trimmed().isEmpty())
        return false;
    const int n = Executar(QStringLiteral("classificar conta"),
                           QStringLiteral("UPDATE PLANO SET GRUPO_DRE = :GRUPO, SUBGRUPO_DRE = :SUB"
                                          " WHERE CODIGO = :CONTA AND COALESCE(TRIM(GRUPO_DRE), '') = ''"),
                           {{QStringLiteral("GRUPO"), aGrupo}, {QStringLiteral("SUB"), aSub.isNull() ? QString(QLatin1String("")) : aSub},
                            {QStringLiteral("CONTA"), aConta}});
    if (n > 0)
        TLog::Info(CAT_AUDITORIA, QStringLiteral("conta classificada"), QStringLiteral("conta ") + Inteiro(aConta) + QStringLiteral(" -> ") + aGrupo + QLatin1Char('/') + aSub);
    return n > 0;
}

bool TAuditorDRE::CorrigirCustoProduto(int aProduto, const Decimal &aCusto)
{
    if (aProduto <= 0 || !(aCusto > Decimal()))
        return false;
    const Decimal anterior = ValorUnico(
        QStringLiteral("SELECT COALESCE(PR_CUSTO, 0) AS CUSTO FROM PRODUTO WHERE CODIGO = ") + Inteiro(aProduto), QStringLiteral("CUSTO"));
    const int n = Executar(QStringLiteral("corrigir custo"),
                           QStringLiteral("UPDATE PRODUTO SET PR_CUSTO_ANTERIOR = COALESCE(PR_CUSTO, 0), PR_CUSTO = :CUSTO WHERE CODIGO = :PROD"),
                           {{QStringLiteral("CUSTO"), ParamDec(aCusto)}, {QStringLiteral("PROD"), aProduto}});
    if (n > 0)
        TLog::Info(CAT_AUDITORIA, QStringLiteral("custo corrigido"),
                   QStringLiteral("produto ") + Inteiro(aProduto) + QStringLiteral(": ") + Custo(anterior) + QStringLiteral(" -> ") + Custo(aCusto));
    return n > 0;
}

int TAuditorDRE::CancelarVendasVazias()
{
    const QString op = QStringLiteral("cancelar vendas vazias");
    const QDateTime inicio = TLog::Inicio(CAT_AUDITORIA, op);
    const int n = Executar(op,
                           QStringLiteral("UPDATE VENDAS_MASTER V SET V.SITUACAO = 'C', V.DATA_CANCELAMENTO = :HOJE,"
                                          " V.HORA_CANCELAMENTO = :HORA, V.MOTIVO_CANCELAMENTO = :MOTIVO WHERE ") +
                               VAZIA + QStringLiteral(" AND NOT ") + TEM_NFCE + QStringLiteral(" AND NOT ") + TEM_NFE +
                               QStringLiteral(" AND NOT ") + TEM_TITULO + QStringLiteral(" AND NOT ") + TEM_FPG,
                           {{QStringLiteral("HOJE"), Hoje()},
                            {QStringLiteral("HORA"), Agora()},
                            {QStringLiteral("MOTIVO"), QStringLiteral("AUDITORIA DA DRE: venda finalizada sem item nenhum")}});
    TLog::Info(CAT_AUDITORIA, QStringLiteral("vendas vazias canceladas"), Inteiro(n) + QStringLiteral(" venda(s)"));
    TLog::Fim(CAT_AUDITORIA, op, QString(), inicio);
    return n;
}

QString TAuditorDRE::SqlLista(int aAba)
{
    switch (aAba) {
    case 0:
        return QStringLiteral("SELECT C.EMISSAO, C.CODIGO, C.HISTORICO, P.DESCRICAO AS CONTA_ATUAL, C.SAIDA, C.ENTRADA") +
               DEVOLUCOES + QStringLiteral(" ORDER BY C.EMISSAO DESC, C.CODIGO DESC");
    case 1:
        // The suggestion is worked out for the rows fetched only (the outer select does not sort):
        // the account of the latest payable (by date) of the same supplier, in any company, with
        // a payment on an account, found walking the supplier's payables newest first.
        return QStringLiteral(
                   "SELECT X.DATA, X.CODIGO, X.DOC, X.FORNECEDOR, X.HISTORICO, X.VALOR,"
                   " (SELECT FIRST 1 (SELECT FIRST 1 PL.DESCRICAO FROM CPPAGAMENTO PG JOIN PLANO PL ON PL.CODIGO = PG.FKPLANO"
                   " WHERE PG.FKPAGAR = T2.CODIGO AND PG.FKPLANO + 0 > 0 ORDER BY PG.CODIGO DESC)"
                   " FROM CPAGAR T2 WHERE X.FKFORNECE > 0 AND T2.FKFORNECE = X.FKFORNECE"
                   " AND EXISTS (SELECT 1 FROM CPPAGAMENTO PG WHERE PG.FKPAGAR = T2.CODIGO AND PG.FKPLANO + 0 > 0)"
                   " ORDER BY T2.FKFORNECE DESC, T2.DATA DESC) AS SUGESTAO,"
                   " X.SITUACAO, X.FKFORNECE FROM ("
                   "SELECT T.DATA, T.CODIGO, T.DOC, COALESCE(F.RAZAO, '(sem fornecedor)') AS FORNECEDOR, T.HISTORICO, T.VALOR,"
                   " T.SITUACAO, T.FKFORNECE FROM CPAGAR T LEFT JOIN PESSOA F ON F.CODIGO = T.FKFORNECE WHERE ") +
               SEM_CONTA + QStringLiteral(" ORDER BY T.DATA DESC, T.CODIGO DESC) X");
    case 2:
        // Grouped by the items' product, and the suggested cost worked out for the rows fetched
        // only (the outer select does not sort). The items of the products without cost are
        // sorted by their sale before their sales are looked up, so that the sales' pages are
        // read once each, in the table's order, instead of once per item at random. The join
        // goes from the products without cost to their items ("+ 0" keeps the engine from
        // walking every item along the sale index and looking its product up instead).
        return QStringLiteral("SELECT Y.*, COALESCE(") + QString(ULTIMA_COMPRA).replace(QStringLiteral("P.CODIGO"), QStringLiteral("Y.CODIGO")) +
               QStringLiteral(", 0) AS CUSTO_SUGERIDO FROM ("
                              "SELECT P.CODIGO, P.DESCRICAO, X.QTD_VENDIDA, X.RECEITA, P.PR_VENDA FROM ("
                              "SELECT I.PRD, SUM(I.QTD) AS QTD_VENDIDA, SUM(I.TOTAL) AS RECEITA FROM ("
                              "SELECT D.FKVENDA, D.ID_PRODUTO AS PRD, D.QTD, D.TOTAL FROM PRODUTO P JOIN VENDAS_DETALHE D ON D.ID_PRODUTO = P.CODIGO + 0"
                              " WHERE ") + SEM_CUSTO + QStringLiteral(" AND COALESCE(D.PR_CUSTO, 0) = 0 AND D.SITUACAO = 'F' ORDER BY D.FKVENDA) I"
                              " JOIN VENDAS_MASTER V ON V.CODIGO = I.FKVENDA"
                              " WHERE V.SITUACAO = 'F' AND V.FKEMPRESA + 0 = :EMP AND V.DATA_SAIDA + 0 BETWEEN :DI AND :DF"
                              " GROUP BY I.PRD) X JOIN PRODUTO P ON P.CODIGO = X.PRD ORDER BY X.RECEITA DESC, P.CODIGO) Y");
    case 3:
        return QStringLiteral(
                   "SELECT P.CODIGO, P.DESCRICAO, CASE UPPER(TRIM(P.DC)) WHEN 'D' THEN 'Despesa' WHEN 'C' THEN 'Receita'"
                   " ELSE '(indefinida)' END AS NATUREZA, COALESCE(X.N, 0) AS TITULOS, COALESCE(X.V, 0) AS VL_TITULOS,"
                   " (SELECT COUNT(*) FROM CPPAGAMENTO PG WHERE PG.FKPLANO = P.CODIGO) AS BAIXAS,"
                   " (SELECT COUNT(*) FROM CAIXA C WHERE C.FKPLANO = P.CODIGO AND C.EMPRESA = :EMP) AS LANCAMENTOS, P.DC"
                   " FROM PLANO P LEFT JOIN (SELECT FK_PLANO, COUNT(*) N, SUM(VALOR) V FROM CPAGAR WHERE FKEMPRESA = :EMP"
                   " GROUP BY FK_PLANO) X ON X.FK_PLANO = P.CODIGO WHERE ") +
               SEM_GRUPO + QStringLiteral(" ORDER BY 5 DESC, 4 DESC, P.DESCRICAO");
    case 4:
        return QStringLiteral(
                   "SELECT X.*, X.QTD_VENDIDA * X.PR_CUSTO AS CMV_INFLADO FROM ("
                   "SELECT P.CODIGO, P.DESCRICAO, P.UNIDADE, P.PR_CUSTO, P.PR_VENDA,"
                   " CAST(P.PR_CUSTO / P.PR_VENDA AS NUMERIC(18, 1)) AS RAZAO,"
                   " CASE WHEN P.PR_CUSTO / P.PR_VENDA BETWEEN 95 AND 105 THEN 'Casa decimal (dividir por 100)'"
                   " WHEN P.PR_CUSTO / P.PR_VENDA BETWEEN 950 AND 1050 THEN 'Casa decimal (dividir por 1000)'"
                   " ELSE 'Fator de embalagem?' END AS CAUSA, COALESCE(") +
               ULTIMA_COMPRA + QStringLiteral(", 0) AS CUSTO_COMPRA, COALESCE(") + QTD_SEM_CUSTO_PERIODO +
               QStringLiteral(", 0) AS QTD_VENDIDA FROM PRODUTO P WHERE ") + IRREAL +
               QStringLiteral(") X ORDER BY 10 DESC, X.RAZAO DESC, X.CODIGO");
    case 5:
        return QStringLiteral(
                   "SELECT CASE WHEN X.MOTIVO = '' THEN 'SIM' ELSE 'NÃO' END AS PODE, X.MOTIVO, X.DATA_SAIDA, X.CODIGO,"
                   " CASE WHEN X.TELA = '' OR X.TELA = 'VUK' THEN 'Vuk / Balcão' WHEN X.TELA = 'TOLVEX' THEN 'Tolvisa'"
                   " WHEN X.TELA = 'DELIVERY' THEN 'Delivery' WHEN X.TELA = 'RESTAURANTE' THEN 'Mesas / Comanda'"
                   " WHEN X.TELA = 'ECF' THEN 'ECF' WHEN X.TELA = 'ONLINE' THEN 'Loja online' ELSE X.ORIGEM END AS TELA,"
                   " X.USUARIO, X.TOTAL FROM ("
                   "SELECT V.CODIGO, V.DATA_SAIDA, UPPER(TRIM(COALESCE(V.TELA, ''))) AS TELA, TRIM(COALESCE(V.TELA, '')) AS ORIGEM,"
                   " COALESCE(U.LOGIN, '') AS USUARIO, V.TOTAL, CASE WHEN ") +
               TEM_NFCE + QStringLiteral(" THEN 'tem NFC-e autorizada' WHEN ") + TEM_NFE +
               QStringLiteral(" THEN 'tem NF-e autorizada' WHEN ") + TEM_TITULO + QStringLiteral(" THEN 'tem título a receber' WHEN ") +
               TEM_FPG +
               QStringLiteral(" THEN 'tem forma de pagamento' ELSE '' END AS MOTIVO"
                              " FROM VENDAS_MASTER V LEFT JOIN USUARIOS U ON U.CODIGO = V.FK_USUARIO WHERE ") +
               VAZIA + QStringLiteral(") X ORDER BY CASE WHEN X.MOTIVO = '' THEN 0 ELSE 1 END, X.DATA_SAIDA DESC, X.CODIGO DESC");
    case 6:
        return QStringLiteral("SELECT N.DATA_EMISSAO, N.NUMERO, N.SERIE, N.TOTAL, V.CODIGO AS VENDA, V.DATA_CANCELAMENTO,"
                              " COALESCE(V.MOTIVO_CANCELAMENTO, '') AS MOTIVO, N.CHAVE, N.CODIGO") +
               ORFAS + QStringLiteral(" ORDER BY N.DATA_EMISSAO DESC, N.NUMERO DESC");
    default: return QString();
    }
}

} // namespace paineis

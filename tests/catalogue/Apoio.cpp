/*
 * Builds a small known database state for each test and reads back the balances a test checks. The
 * suite opens one database, kept in a static pointer; before each test a fresh data module
 * connects to it, a fixed list of tables is emptied, and company 1 with its sales parameters is
 * put back. The row builders go through inserirMinimo and the reads through valor, and both commit
 * on the module's connection. So a test that needs work left pending there must not call these
 * helpers until it is done.
 */
#include "tests/catalogue/Apoio.h"

using db::Decimal;

namespace catalogo_teste {

teste::Banco *BaseBanco::banco = nullptr;

Decimal D(const char *s)
{
    return Decimal::fromString(QString::fromLatin1(s));
}

QVariant V(const char *decimal)
{
    return QVariant::fromValue(D(decimal));
}

void inserirMinimo(db::Connection &c, const QString &tabela, const QVariantHash &valores)
{
    teste::InserirMinimo(c, tabela, valores, QStringLiteral("N"));
    // Commits so that other connections, such as a second terminal opened by a test, see the row.
    c.commit();
}

void BaseBanco::SetUpTestSuite()
{
    const QString nome = QStringLiteral("catalogo");
    banco = new teste::Banco(teste::ServidorDisponivel() ? teste::BancoServidor(nome, true) : teste::BancoMigrado(nome));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
}

void BaseBanco::TearDownTestSuite()
{
    delete banco;
    // The pointer is shared by every fixture derived from this class, so it is cleared for the
    // next suite to fill again.
    banco = nullptr;
}

void BaseBanco::SetUp()
{
    dados = std::make_unique<TDados>();
    dados->Conexao.open(banco->params());
    // Only these tables are emptied. A test that writes to others, such as COMPRA_ITENS or
    // NFE_DETALHE, has to clear them itself or it can meet rows left by an earlier test of the
    // suite.
    for (const char *t : {"PRODUTO", "PRODUTO_GRADE", "PRODUTO_COMPOSICAO", "ESTOQUE_LOTE", "VENDAS_DETALHE",
                          "VENDAS_MASTER", "PESSOA", "VENDAS_PARAMETROS", "EMPRESA"})
        c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c().commit();
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}});
    inserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}});
    dados->idEmpresa = 1;
    dados->qryEmpresa.Abrir();
}

void BaseBanco::TearDown()
{
    dados.reset();
}

void BaseBanco::sql(const QString &s, const QVariantHash &p)
{
    c().execute(s, p);
    c().commit();
}

QVariant BaseBanco::valor(const QString &s, const QVariantHash &p)
{
    const QVariant v = c().scalar(s, p);
    // Ends the transaction the read ran in, so the next read starts a new one. It also commits
    // anything the test had pending on this connection.
    c().commit();
    return v;
}

void BaseBanco::produto(const Produto &p)
{
    inserirMinimo(c(), QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), p.codigo},
                   {QStringLiteral("EMPRESA"), 1},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(p.codigo)},
                   {QStringLiteral("ATIVO"), QStringLiteral("S")},
                   {QStringLiteral("QTD_ATUAL"), V(p.qtd)},
                   {QStringLiteral("QTD_FISCAL"), V(p.fiscal)},
                   {QStringLiteral("PR_VENDA"), V(p.preco)},
                   {QStringLiteral("SERVICO"), QString::fromLatin1(p.servico)},
                   {QStringLiteral("COMPOSICAO"), QString::fromLatin1(p.composicao)},
                   {QStringLiteral("FABRICADO"), QString::fromLatin1(p.fabricado)},
                   {QStringLiteral("CONTROLA_LOTE"), QString::fromLatin1(p.controlaLote)}});
}

void BaseBanco::componente(int kit, int produto, const char *quantidade)
{
    inserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"),
                  {{QStringLiteral("FK_PRODUTO"), kit},
                   {QStringLiteral("ID_PRODUTO"), produto},
                   {QStringLiteral("QUANTIDADE"), V(quantidade)}});
}

void BaseBanco::grade(int codigo, int produto, const QVariant &qtd, const char *preco)
{
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"),
                  {{QStringLiteral("CODIGO"), codigo},
                   {QStringLiteral("FK_PRODUTO"), produto},
                   {QStringLiteral("QTD"), qtd},
                   {QStringLiteral("PRECO"), V(preco)}});
}

// An invalid QDate is stored as NULL, which gives an undated batch.
void BaseBanco::lote(int codigo, int produto, const char *qtd, const QDate &validade, const char *ativo)
{
    inserirMinimo(c(), QStringLiteral("ESTOQUE_LOTE"),
                  {{QStringLiteral("CODIGO"), codigo},
                   {QStringLiteral("FK_PRODUTO"), produto},
                   {QStringLiteral("QTD"), V(qtd)},
                   {QStringLiteral("DT_VALIDADE"), validade.isValid() ? QVariant(validade) : QVariant()},
                   {QStringLiteral("ATIVO"), QString::fromLatin1(ativo)}});
}

void BaseBanco::item(const QString &tabela, QVariantHash valores)
{
    // CODIGO is tried before ID and the first column that exists ends the search; a table with
    // neither is inserted without a key. A key given by the caller is kept. Otherwise codes 1 and
    // 2 give 3, and an empty table gives 1 through COALESCE.
    for (const QString &chave : {QStringLiteral("CODIGO"), QStringLiteral("ID")}) {
        const bool tem = valor(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T "
                                              "AND RDB$FIELD_NAME = :C"),
                               {{QStringLiteral("T"), tabela}, {QStringLiteral("C"), chave}})
                             .toInt() > 0;
        if (!tem)
            continue;
        if (!valores.contains(chave))
            valores.insert(chave, valor(QStringLiteral("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2").arg(chave, tabela)).toInt());
        break;
    }
    inserirMinimo(c(), tabela, valores);
}

void BaseBanco::empresa(const QString &coluna, const QString &v)
{
    // The column name goes into the text because a bound parameter can stand only for a value.
    sql(QStringLiteral("UPDATE EMPRESA SET %1 = :V WHERE CODIGO = 1").arg(coluna), {{QStringLiteral("V"), v}});
    // Reopened so that the module's loaded company row carries the new setting.
    dados->qryEmpresa.Abrir();
}

void BaseBanco::parametro(const QString &coluna, const QString &v)
{
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET %1 = :V WHERE EMPRESA = 1").arg(coluna), {{QStringLiteral("V"), v}});
}

Decimal BaseBanco::saldo(int produto, const char *coluna)
{
    const QVariant v = valor(QStringLiteral("SELECT %1 FROM PRODUTO WHERE CODIGO = :C").arg(QLatin1String(coluna)),
                             {{QStringLiteral("C"), produto}});
    // A missing product and a NULL balance both read as zero here, so this alone can't prove that
    // a product exists.
    return v.isNull() ? Decimal() : v.value<Decimal>().normalized();
}

Decimal BaseBanco::qtdGrade(int codigo)
{
    const QVariant v = valor(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // -999 marks a missing variant or a NULL quantity, so neither passes for a balance of zero.
    return v.isNull() ? Decimal(-999, 0) : v.value<Decimal>().normalized();
}

Decimal BaseBanco::precoGrade(int codigo)
{
    return valor(QStringLiteral("SELECT PRECO FROM PRODUTO_GRADE WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
        .value<Decimal>()
        .normalized();
}

Decimal BaseBanco::qtdLote(int codigo)
{
    return valor(QStringLiteral("SELECT QTD FROM ESTOQUE_LOTE WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
        .value<Decimal>()
        .normalized();
}

} // namespace catalogo_teste

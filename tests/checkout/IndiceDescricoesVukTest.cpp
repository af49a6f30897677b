// The search by part of a description through the descriptions in memory gives the rows the SQL
// search gives, in its order: accents and case aside, equal descriptions, trailing spaces,
// wildcards, no match, fewer and more than 50 rows; and another terminal's changes (committed in
// any order) show at the next search.
#include "tests/checkout/Apoio.h"

#include "checkout/BuscaProdutoVuk.h"
#include "catalogue/IndiceDescricoesVuk.h"
#include "core/data/Dados.h"

using namespace vuk_teste;
using vuk::TBuscaProdutoVuk;

namespace {

class Indice : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S', CHECA_ESTOQUE_FISCAL = 'N'"));
        dados->qryEmpresa.Abrir();
        // Codes not in description order, equal descriptions written out of code order.
        int codigo = 500;
        for (int i = 60; i >= 1; --i)
            item(codigo--, QStringLiteral("ARROZ %1 KG").arg(i, 2, 10, QLatin1Char('0')));
        item(12, QStringLiteral("AÇÚCAR CRISTAL"));
        item(11, QStringLiteral("açúcar mascavo"));
        item(13, QStringLiteral("PÃO DE AÇÚCAR"));
        item(14, QStringLiteral("ACUCAR UNIAO"));
        item(23, QStringLiteral("LEITE INTEGRAL"));
        item(21, QStringLiteral("LEITE INTEGRAL "));
        item(22, QStringLiteral("LEITE INTEGRAL"));
        item(24, QStringLiteral("LEITE INTEGRAL 1L"));
        item(25, QStringLiteral("LEITE INTEGRAL") + QChar(0x1F));
        item(31, QStringLiteral("CAFÉ 100% ARÁBICA"));
        item(32, QStringLiteral("SABÃO EM PÓ"), "0");
        item(33, QStringLiteral("SABÃO EM BARRA"), "10", QStringLiteral("N"));
        item(34, QStringLiteral("SABÃO DE COCO"), "10", QStringLiteral("S"), 2);
        item(40, QStringLiteral("FEIJÃO CARIOCA ").repeated(7).left(100));
    }
    void item(int codigo, const QString &descricao, const char *qtd = "10", const QString &ativo = QStringLiteral("S"), int empresa = 1)
    {
        produto(codigo, "5.00", qtd, QStringLiteral("UN"), QString(), QString(),
                {{QStringLiteral("DESCRICAO"), descricao}, {QStringLiteral("ATIVO"), ativo}, {QStringLiteral("EMPRESA"), empresa}});
        c().commit();
    }
    static QList<int> codigos(const QVector<vuk::TCandidatoVuk> &l)
    {
        QList<int> r;
        for (const auto &p : l)
            r << p.Codigo;
        return r;
    }
    // The SQL search itself, as it ran before the descriptions were held in memory.
    QList<int> porSql(db::Connection &conexao, const QString &texto, int empresa, bool estoque)
    {
        db::Query q(conexao);
        q.exec(vuk::SqlBuscaDescricao(vuk::MontarSqlProduto(true, estoque)),
               {{QStringLiteral("EMP"), empresa}, {QStringLiteral("DESCRICAO"), QLatin1Char('%') + texto + QLatin1Char('%')}});
        QList<int> r;
        while (q.next())
            r << int(q.field(QStringLiteral("CODIGO")).asInt());
        conexao.commit();
        return r;
    }
};

} // namespace

TEST_F(Indice, SameRowsInTheSameOrderAsTheQuery)
{
    struct Caso {
        const char *texto;
        int linhas; // rows expected of company 1 with stock on hand only
    };
    const Caso casos[] = {
        {"ARROZ", 50},          // more than 50: the first 50 in description order
        {"ROZ 5", 10},          // fewer than 50
        {"ÇÚC", 4},             // accents and case aside
        {"açúcar", 4},
        {"ACUCAR", 4},
        {"leite integral", 5},
        {"LEITE INTEGRAL", 5},  // equal descriptions (and one with a trailing space) in the index's order
        {"INTEGRAL ", 2},       // a trailing space typed counts
        {"100% AR", 1},         // a typed wildcard: the SQL search itself
        {"RO_ 0", 9},
        {"SABÃO", 0},           // no stock, inactive, another company
        {"MACARRÃO", 0},
        {"", 50},
    };
    for (const bool estoque : {true, false}) {
        sql(QStringLiteral("UPDATE EMPRESA SET CHECA_ESTOQUE_FISCAL = '%1'").arg(estoque ? QLatin1Char('N') : QLatin1Char('S')));
        dados->qryEmpresa.Abrir();
        TBuscaProdutoVuk b(*dados);
        b.Preparar();
        for (const Caso &k : casos) {
            const QString texto = QString::fromUtf8(k.texto);
            const QList<int> l = codigos(b.PesquisarPorDescricao(texto, 1));
            EXPECT_EQ(l, porSql(c(), texto, 1, estoque)) << k.texto << (estoque ? " (with stock)" : "");
            if (estoque)
                EXPECT_EQ(l.size(), k.linhas) << k.texto;
        }
        EXPECT_EQ(codigos(b.PesquisarPorDescricao(QStringLiteral("SABÃO"), 2)), QList<int>{34}) << "another company";
        EXPECT_EQ(codigos(b.PesquisarPorDescricao(QStringLiteral("SABÃO"), 1)), estoque ? QList<int>{} : QList<int>{32});
        // A text as long as the longest description: '%' + text + '%' would not fit the column.
        const QString longa = QStringLiteral("FEIJÃO CARIOCA ").repeated(7).left(100);
        EXPECT_THROW(porSql(c(), longa, 1, estoque), db::Error);
        EXPECT_EQ(codigos(b.PesquisarPorDescricao(longa, 1)), QList<int>{40});
        const auto indice = vuk::TIndiceDescricoesVuk::Da(c());
        EXPECT_TRUE(indice->Carregado()) << "the search went through memory";
        EXPECT_EQ(indice->Linhas(), 60 + 14);
    }
}

TEST_F(Indice, AnotherTerminalsChangesShowAtTheNextSearch)
{
    auto outro = outroTerminal(banco->params(), 2);
    db::Connection &o = outro->Conexao;
    auto mudar = [&](const QString &s) {
        o.execute(s);
        o.commit();
    };
    auto b = std::make_unique<TBuscaProdutoVuk>(*dados);
    b->Preparar();
    auto buscar = [&](const QString &texto) {
        const QList<int> l = codigos(b->PesquisarPorDescricao(texto, 1));
        EXPECT_EQ(l, porSql(c(), texto, 1, true)) << qPrintable(texto);
        return l;
    };
    ASSERT_EQ(buscar(QStringLiteral("ARROZ")).first(), 441);

    // Renamed, new, deleted, inactive, moved to another company, out of stock.
    mudar(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 PARBOILIZADO' WHERE CODIGO = 500"));
    mudar(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO = 441"));
    mudar(QStringLiteral("UPDATE PRODUTO SET ATIVO = 'N' WHERE CODIGO = 442"));
    mudar(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2 WHERE CODIGO = 443"));
    mudar(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 0 WHERE CODIGO = 444"));
    item(600, QStringLiteral("ARROZ 00 AGULHINHA"));
    EXPECT_EQ(buscar(QStringLiteral("ARROZ")).mid(0, 3), (QList<int>{600, 500, 445}));
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 60")), QList<int>{}) << "the old name is gone";
    EXPECT_EQ(codigos(b->PesquisarPorDescricao(QStringLiteral("ARROZ 03"), 2)), QList<int>{443});

    // Two writers: the one that took its number first commits last. Nothing is shown before its
    // commit, and nothing is lost after it.
    auto tx = o.newTransaction();
    db::Query primeiro(o, tx.get());
    primeiro.exec(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 CATETO' WHERE CODIGO = 446"));
    mudar(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 BRANCO' WHERE CODIGO = 447"));
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 00")), (QList<int>{600, 447, 500}));
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 06")), QList<int>{446});
    tx->commit();
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 00")), (QList<int>{600, 447, 446, 500}));

    // Loaded while a write is pending (no search object alive before): it catches up after.
    b.reset();
    primeiro.exec(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 VERMELHO' WHERE CODIGO = 448"));
    b = std::make_unique<TBuscaProdutoVuk>(*dados);
    b->Preparar();
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 00")), (QList<int>{600, 447, 446, 500}));
    tx->commit();
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 00")), (QList<int>{600, 447, 446, 500, 448}));
    mudar(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 PRETO' WHERE CODIGO = 449"));
    EXPECT_EQ(buscar(QStringLiteral("ARROZ 00")), (QList<int>{600, 447, 446, 500, 449, 448}));
}

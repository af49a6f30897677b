// Behaviour the migrated schema of the registers, purchases and settings gives the program:
// the IBS/CBS classification procedure, the returned-quantity guard of purchase items, the
// single settings row, the price-table rules, and seeds that run again without undoing the
// shop's own choices.

#include "core/maintenance/Migracoes.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

namespace {

using Conexao = std::unique_ptr<db::Connection>;

// Binds a null QString as SQL NULL but sends a blank one through as text, so a test can store "no
// class" and "blank class" as different rows. It does not commit; the caller does that after its
// last insert.
void InsereProduto(db::Connection &c, int codigo, const QString &classe, const QString &cst)
{
    c.execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, PR_CUSTO, "
                             "MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, ALIQ_PIS, ALIQ_COF, GRUPO, "
                             "DT_CADASTRO, CCLASSTRIB, CST_IBS_CBS) VALUES (:C, 1, 'ITEM', 'UN', '00000000', "
                             "'00-MERCADORIA PARA REVENDA', 'S', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, CURRENT_DATE, :CL, :CST)"),
              {{QStringLiteral("C"), codigo},
               {QStringLiteral("CL"), classe.isNull() ? QVariant() : QVariant(classe)},
               {QStringLiteral("CST"), cst.isNull() ? QVariant() : QVariant(cst)}});
}

// The first row the procedure returns, held as text, so a comparison also covers the scale:
// "60.00" and "60" would differ.
struct Classificacao {
    QString classe; // "<null>" when NULL
    QString cst;
    QString redIbs;
    QString redCbs;
    // Counts every fetched row, including those whose values are not stored.
    int linhas = 0;
};

// Only the product and the date vary; the other arguments are fixed. The date travels as text and
// the server casts it, so callers pass it as year-month-day.
Classificacao Resolve(db::Connection &c, int produto, const QString &data)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT * FROM RESOLVE_CCLASSTRIB(1, :P, CAST(:D AS DATE), 'NFe', 0)"),
           {{QStringLiteral("P"), produto}, {QStringLiteral("D"), data}});
    Classificacao r;
    while (q.next()) {
        // Later rows are counted but not read. The loop still runs to the end, so a procedure that
        // answers twice shows up as linhas = 2 and cannot overwrite the first answer.
        if (++r.linhas > 1)
            continue;
        // The marker keeps a NULL class apart from a class that is merely blank, which matters for
        // products 3 and 4.
        r.classe = q.field(QStringLiteral("R_CCLASSTRIB")).isNull() ? QStringLiteral("<null>")
                                                                      : q.field(QStringLiteral("R_CCLASSTRIB")).asString();
        r.cst = q.field(QStringLiteral("R_CST")).asString();
        r.redIbs = q.field(QStringLiteral("R_PREDIBS")).asString();
        r.redCbs = q.field(QStringLiteral("R_PREDCBS")).asString();
    }
    return r;
}

TEST(CadastrosEsquema, ClassificationOfAProductAlwaysAnswersOneRow)
{
    // The database object is declared before the connection, so at the end of the scope the
    // connection is destroyed first, while its database object still exists. The other tests keep
    // the same order.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("esquema_cclasstrib"));
    Conexao c = banco.conectar();
    // The official list: class 200003 with 60% reductions until the end of 2026, 40% from then on.
    c->execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, CST_IBSCBS, PREDIBS, PREDCBS, DINIVIG, DFIMVIG) "
                              "VALUES ('200003', '200', 60, 60, DATE '2026-01-01', DATE '2026-12-31')"));
    // DFIMVIG is left out, so this period has no end. Product 1 is asked on 2026-06-30 and again
    // on 2027-03-01 to land once in each period.
    c->execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, CST_IBSCBS, PREDIBS, PREDCBS, DINIVIG) "
                              "VALUES ('200003', '200', 40, 40, DATE '2027-01-01')"));
    InsereProduto(*c, 1, QStringLiteral("200003"), QString());    // CST from the official list
    InsereProduto(*c, 2, QStringLiteral("200003"), QStringLiteral("201")); // own CST wins
    InsereProduto(*c, 3, QString(), QString());                   // no class
    InsereProduto(*c, 4, QStringLiteral("  "), QStringLiteral("")); // blanks count as none
    InsereProduto(*c, 5, QStringLiteral("410999"), QString());    // class not on the list
    c->commit();

    // Expected answers per product and date. Product 2 shows that its own CST replaces only the
    // CST: 201 comes back, yet the reductions are still the 60.00 of the listed class. Product 5
    // keeps its unlisted class, gets no reduction, and its CST 410 equals the first three digits
    // of 410999.
    struct Caso {
        int produto;
        const char *data;
        const char *classe, *cst, *redIbs, *redCbs;
    } casos[] = {
        {1, "2026-06-30", "200003", "200", "60.00", "60.00"},
        {1, "2027-03-01", "200003", "200", "40.00", "40.00"},
        {2, "2026-06-30", "200003", "201", "60.00", "60.00"},
        {3, "2026-06-30", "<null>", "000", "0.00", "0.00"},
        {4, "2026-06-30", "<null>", "000", "0.00", "0.00"},
        {5, "2026-06-30", "410999", "410", "0.00", "0.00"},
        {999, "2026-06-30", "<null>", "000", "0.00", "0.00"}, // no such product
    };
    for (const Caso &k : casos) {
        // All cases fail on the same source lines, so the trace is what tells which product and
        // date went wrong.
        SCOPED_TRACE(testing::Message() << "produto " << k.produto << " em " << k.data);
        const Classificacao r = Resolve(*c, k.produto, QString::fromLatin1(k.data));
        // Holds even for product 999, which was never inserted: the answer is a row of defaults,
        // not an empty result.
        EXPECT_EQ(r.linhas, 1);
        EXPECT_EQ(r.classe, QString::fromLatin1(k.classe));
        EXPECT_EQ(r.cst, QString::fromLatin1(k.cst));
        EXPECT_EQ(r.redIbs, QString::fromLatin1(k.redIbs));
        EXPECT_EQ(r.redCbs, QString::fromLatin1(k.redCbs));
    }
}

TEST(CadastrosEsquema, PurchaseItemNeverReturnsMoreThanItBrought)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("esquema_guarda_dev"));
    Conexao c = banco.conectar();
    // QTD_DEVOLVIDA is left out on purpose, so the check below sees the value the schema gives it.
    c->execute(QStringLiteral("INSERT INTO COMPRA_ITENS (ID, FK_COMPRA, ITEM, FK_PRODUTO, QTD, VL_UNITARIO, EMPRESA, CFOP, CST_ICM, "
                              "VL_ITEM, DESCONTO) VALUES (1, 1, 1, 1, 2.5, 1, 1, '1102', '000', 2.5, 0)"));
    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE ID = 1 AND QTD_DEVOLVIDA = 0")).toInt(), 1)
        << "a new item has nothing returned";

    // Sets the returned quantity outright; calls do not add up. The value is pasted into the
    // statement as SQL text, which lets "NULL" work as a keyword beside the decimals. When the
    // update throws, the commit is skipped and the caller has to roll back.
    const auto devolve = [&](const char *qtd) {
        c->execute(QStringLiteral("UPDATE COMPRA_ITENS SET QTD_DEVOLVIDA = %1 WHERE ID = 1").arg(QLatin1String(qtd)));
        c->commit();
    };
    EXPECT_NO_THROW(devolve("1"));
    // With 2.5 purchased, 2.5005 is 0.0005 over and passes, while 2.501 below is 0.001 over and is
    // refused.
    EXPECT_NO_THROW(devolve("2.5005")) << "rounding of half a thousandth is tolerated";
    EXPECT_NO_THROW(devolve("NULL"));
    try {
        devolve("2.501");
        ADD_FAILURE() << "returning more than the purchased quantity was accepted";
    } catch (const db::Error &e) {
        // Any database error would land in this handler; the message ties the refusal to the
        // quantity guard.
        EXPECT_TRUE(e.message().contains(QStringLiteral("Quantidade devolvida maior que a quantidade de origem")))
            << e.message().toStdString();
        c->rollback();
    }
    // Lowering the purchased quantity under what was already returned is refused too.
    devolve("2");
    // At this point 2 are returned, so a purchased quantity of 1 would leave one more returned
    // than bought. The guard therefore has to react to changes of QTD as well as of QTD_DEVOLVIDA.
    EXPECT_THROW(c->execute(QStringLiteral("UPDATE COMPRA_ITENS SET QTD = 1 WHERE ID = 1")), db::Error);
    c->rollback();
}

TEST(CadastrosEsquema, SettingsKeepOneRowAndPriceTablesOwnTheirPrices)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("esquema_config_precos"));
    Conexao c = banco.conectar();
    // The row comes from the migrations themselves; nothing in this test has inserted it.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CONFIG WHERE ID = 1")).toInt(), 1);
    try {
        // No ID is given, so the collision with the existing row has to come from what the schema
        // fills in.
        c->execute(QStringLiteral("INSERT INTO CONFIG (VERSAO) VALUES (500)"));
        ADD_FAILURE() << "a second settings row was accepted";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
    }
    c->rollback();

    c->execute(QStringLiteral("INSERT INTO TABELA_PRECO (CODIGO, FKEMPRESA, DESCRICAO) VALUES (1, 1, 'ATACADO')"));
    c->execute(QStringLiteral("INSERT INTO TABELA_PRECO_PROD_DETALHE (CODIGO, FK_TAB_PRECO, FK_PRODUTO, VALOR) VALUES (1, 1, 10, 5)"));
    c->commit();
    // Neither column was given in the insert, so both values are schema defaults. Joining them
    // checks both at once, since a NULL in either would make the whole result NULL.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT ATIVO || '/' || ACRESCIMO FROM TABELA_PRECO WHERE CODIGO = 1")).toString(),
              QStringLiteral("S/0.00"));
    try {
        // CODIGO and VALOR are new here; what repeats is table 1 with product 10.
        c->execute(QStringLiteral("INSERT INTO TABELA_PRECO_PROD_DETALHE (CODIGO, FK_TAB_PRECO, FK_PRODUTO, VALOR) VALUES (2, 1, 10, 6)"));
        ADD_FAILURE() << "a product got two prices in one table";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
    }
    c->rollback();
    // Only the table is deleted by name. Its one price, the second having been rolled back, must
    // vanish with it, so the count over all prices is 0.
    c->execute(QStringLiteral("DELETE FROM TABELA_PRECO WHERE CODIGO = 1"));
    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM TABELA_PRECO_PROD_DETALHE")).toInt(), 0)
        << "the prices go with their table";

    try {
        c->execute(QStringLiteral("INSERT INTO DEVOLUCAO_COMPRA_D (CODIGO, FK_DEVOLUCAO_COMPRA_M, ID_PRODUTO, FK_COMPRA_ITEM) "
                                  "VALUES (1, 1, 1, 777)"));
        ADD_FAILURE() << "a purchase return pointed to a purchase item that does not exist";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::ForeignKeyViolation);
    }
    c->rollback();
}

// Makes the engine see one migration as not yet applied by removing its record, then runs the
// engine over the same connection. Commit pending changes first. A mistyped id deletes nothing and
// raises no error here.
void RodaDeNovo(db::Connection &c, const QString &id)
{
    c.execute(QStringLiteral("DELETE FROM SCHEMA_MIGRACAO WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
    c.commit();
    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    TMotorMigracoes motor(c, p);
    motor.Executar();
    // The engine's log goes into the failure message.
    EXPECT_EQ(motor.Erros(), 0) << motor.Log().join(QLatin1Char('\n')).toStdString();
}

TEST(CadastrosEsquema, SeedsRunAgainWithoutUndoingTheShopsChoices)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("esquema_sementes"));
    Conexao c = banco.conectar();
    // These counts pin the seed's content, so a term added to or removed from the seed changes
    // them.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM EMBALAGEM_TERMO WHERE TIPO = 'T' AND ATIVO = 'S'")).toInt(), 49);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM EMBALAGEM_TERMO WHERE TIPO = 'P' AND ATIVO = 'S'")).toInt(), 18);
    // The inner query sorts the terms because LIST has no ordering of its own.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(TERMO), ',') FROM (SELECT TERMO FROM EMBALAGEM_TERMO "
                                       "WHERE ATIVO = 'N' ORDER BY TERMO)")).toString(),
              QStringLiteral("CARTAO,MULTI"));

    // The shop switches PET off, reclassifies CAIXA and loses SACO; then the seed runs again.
    c->execute(QStringLiteral("UPDATE EMBALAGEM_TERMO SET ATIVO = 'N' WHERE TERMO = 'PET'"));
    c->execute(QStringLiteral("UPDATE EMBALAGEM_TERMO SET TIPO = 'P' WHERE TERMO = 'CAIXA'"));
    c->execute(QStringLiteral("DELETE FROM EMBALAGEM_TERMO WHERE TERMO = 'SACO'"));
    // Only the word is given, so the type and active flag checked later for BALDE are column
    // defaults.
    c->execute(QStringLiteral("INSERT INTO EMBALAGEM_TERMO (TERMO) VALUES ('BALDE')"));
    c->commit();
    RodaDeNovo(*c, QStringLiteral("seed_embalagem_termo"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TRIM(TIPO) || TRIM(ATIVO) FROM EMBALAGEM_TERMO WHERE TERMO = 'PET'")).toString(),
              QStringLiteral("PN")) << "a word the shop switched off stays off";
    // Unlike the active flag, the type belongs to the seed: the shop's P goes back to T.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TRIM(TIPO) FROM EMBALAGEM_TERMO WHERE TERMO = 'CAIXA'")).toString(),
              QStringLiteral("T"));
    // A deleted seed word comes back active, so switching a word off lasts where deleting it does
    // not.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TRIM(TIPO) || TRIM(ATIVO) FROM EMBALAGEM_TERMO WHERE TERMO = 'SACO'")).toString(),
              QStringLiteral("TS"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TRIM(TIPO) || TRIM(ATIVO) FROM EMBALAGEM_TERMO WHERE TERMO = 'BALDE'")).toString(),
              QStringLiteral("TS")) << "the shop's own word stays, with the defaults";

    // CFOP: entries without payment marked once, a code the shop set keeps its mark; a new
    // code is not authorised for the exclusive IBS/CBS taxpayer unless marked. The national
    // table of a new database is taken out first: these are the rows of a database in use.
    c->execute(QStringLiteral("DELETE FROM CFOP"));
    c->execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO) VALUES ('5910', 'REMESSA EM BONIFICACAO')"));
    c->execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO) VALUES ('5102', 'VENDA')"));
    c->execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO, NAO_ONEROSA, IND_EXC_IBSCBS) VALUES ('1910', 'ENTRADA', 'N', NULL)"));
    c->commit();
    RodaDeNovo(*c, QStringLiteral("20261224_13_tabelas_fiscais"));
    RodaDeNovo(*c, QStringLiteral("seed_cfop_ind_exc_ibscbs"));
    // 1910 keeps the N it was given, while 5910, inserted without a mark, becomes S. The NULL
    // indicator of 1910 ends as N. LIST skips NULLs, so a column left unfilled would make its code
    // disappear from the text.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(CODIGO) || NAO_ONEROSA || IND_EXC_IBSCBS, ',') FROM "
                                       "(SELECT * FROM CFOP ORDER BY CODIGO)")).toString(),
              QStringLiteral("1910NN,5102NN,5910SN"));

    // Screens added by this version: a new database leaves them to the first login; one in use
    // gets them after its own screens, and every user gets full rights once, however often it runs.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM TELAS")).toInt(), 0);
    // This row makes the database count as one in use, and its code 7 is where the numbering
    // continues from.
    c->execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (7, 'MnUsuarios', 'Usuarios', 'S')"));
    c->execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN) VALUES (1, 'ANA')"));
    c->execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN) VALUES (2, 'BETO')"));
    c->commit();
    RodaDeNovo(*c, QStringLiteral("20261224_11_telas_direitos"));
    // The second run must add nothing; the checks below would show doubled screens or rights.
    RodaDeNovo(*c, QStringLiteral("20261224_11_telas_direitos"));
    // The highest code was 7, so the three new screens take 8, 9 and 10.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM TELAS WHERE TELA IN "
                                       "('MnEstadoBanco', 'MnCompactarBanco', 'MnConcFinanceira') ORDER BY CODIGO)")).toString(),
              QStringLiteral("8,9,10"));
    // One row for each of the two users.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES P JOIN TELAS T ON T.CODIGO = P.FKTELA "
                                       "WHERE T.TELA = 'MnConcFinanceira' AND P.VISUALIZAR = 'S' AND P.INCLUIR = 'S'")).toInt(), 2);
    // Three new screens times two users gives 6; the existing screen gets no rights from the
    // migration, and a repeated grant would raise the total.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES")).toInt(), 6);
}

} // namespace

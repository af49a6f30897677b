// The code tables a new database gets from its migrations: the same ICMS codes the rules
// accept, the 27 states, the interstate ICMS rates and the national CFOP table.
#include "products/CadastroCFOP.h"
#include "products/ClassificacaoTributaria.h"
#include "products/ConsultasFiscais.h"
#include "catalogue/PrecificadorProduto.h"
#include "products/TabelaICMS.h"
#include "products/TabelasFiscais.h"
#include "tests/products/Apoio.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The table name goes into the SQL text, since an identifier cannot be a bound parameter, so pass
// only fixed names. Codes come back trimmed and in order, ready to be compared with a sorted list.
QStringList codigos(db::Connection &c, const QString &tabela)
{
    QStringList l;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT TRIM(CODIGO) FROM %1 ORDER BY CODIGO").arg(tabela));
    while (q.next())
        l << q.field(0).asString();
    return l;
}

using TabelasMigradas = BancoProdutos;

TEST_F(TabelasMigradas, CodesOfIcmsAreTheOnesTheRulesAccept)
{
    QStringList cst = fiscal::ListaCSTICMS();
    // List comparison depends on order and the query sorts by code, so the rules' lists are sorted
    // too. A code missing on either side then fails the test.
    cst.sort();
    QStringList csosn = fiscal::ListaCSOSN();
    csosn.sort();
    EXPECT_EQ(codigos(*c, QStringLiteral("CST_ICMS")), cst);
    EXPECT_EQ(codigos(*c, QStringLiteral("CSOSN")), csosn);
    // COALESCE makes a null description count as an empty one.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CST_ICMS WHERE COALESCE(TRIM(DESCRICAO), '') = ''")).toInt(), 0);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DESCRICAO FROM CSOSN WHERE CODIGO = '500'")).toString(),
              QStringLiteral("ICMS cobrado anteriormente por substituição tributária (substituído) ou por antecipação"));
}

TEST_F(TabelasMigradas, PisCofinsAndIpiCodesHaveTheirDirection)
{
    // Exits 01 to 09 and 49; entries 50 to 99.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(CODIGO), ',') FROM (SELECT CODIGO FROM CTS_PIS_COFINS "
                                       "WHERE TIPO = 'S' ORDER BY CODIGO)")).toString(),
              QStringLiteral("01,02,03,04,05,06,07,08,09,49"));
    // Comparing codes as text works here because they all have two digits.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CTS_PIS_COFINS WHERE TIPO = 'E' AND CODIGO >= '50'")).toInt(), 23);
    // IPI runs the other way round from PIS/COFINS: its low codes and 49 are entries, and those
    // from 50 on are exits.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(CODIGO), ',') FROM (SELECT CODIGO FROM CST_IPI "
                                       "WHERE TIPO = 'E' ORDER BY CODIGO)")).toString(),
              QStringLiteral("00,01,02,03,04,05,49"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(CODIGO), ',') FROM (SELECT CODIGO FROM CST_IPI "
                                       "WHERE TIPO = 'S' ORDER BY CODIGO)")).toString(),
              QStringLiteral("50,51,52,53,54,55,99"));
    // The sale output codes without tax are all in the table.
    for (const QString &cst : fiscal::ListaCSTPisCofinsSemTributacao())
        EXPECT_EQ(c->scalar(QStringLiteral("SELECT TIPO FROM CTS_PIS_COFINS WHERE CODIGO = :C"), {{QStringLiteral("C"), cst}})
                      .toString(),
                  QStringLiteral("S"))
            << cst.toStdString();
}

TEST_F(TabelasMigradas, InterstateIcmsRatesFollowTheFederalRule)
{
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(DISTINCT SIGLA) FROM TB_ESTADO")).toInt(), 27);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT SIGLA || ' ' || DESCRICAO FROM TB_ESTADO WHERE CODIGO = 35")).toString(),
              QStringLiteral("SP São Paulo"));
    // ES is left out of the set although it lies in the south-east. So SP to ES expects 7, while
    // ES to SP expects 12.
    const QSet<QString> sulSudeste{"PR", "SC", "RS", "SP", "RJ", "MG"};
    QStringList ufs;
    db::Query e(*c);
    e.exec(QStringLiteral("SELECT SIGLA FROM TB_ESTADO ORDER BY SIGLA"));
    while (e.next())
        ufs << e.field(0).asString();

    db::Query q(*c);
    q.exec(QStringLiteral("SELECT * FROM TABELA_ICMS ORDER BY ORIGEM"));
    int linhas = 0;
    while (q.next()) {
        ++linhas;
        const QString origem = q.field(QStringLiteral("ORIGEM")).asString().trimmed();
        // Stops the test at a row whose origin is not a registered state, as the rate rule below
        // would mean nothing for it.
        ASSERT_TRUE(ufs.contains(origem)) << origem.toStdString();
        for (const QString &destino : ufs) {
            // The columns for PI and TO are named P_I and T_O; the other columns carry the state's
            // own abbreviation, so a lookup by abbreviation would miss these two.
            const QString coluna = destino == QLatin1String("PI") ? QStringLiteral("P_I")
                                   : destino == QLatin1String("TO") ? QStringLiteral("T_O")
                                                                    : destino;
            const db::Field f = q.field(coluna);
            // The diagonal must be null, not zero, and the 7 or 12 rule does not apply to it,
            // hence the jump to the next destination.
            if (destino == origem) {
                EXPECT_TRUE(f.isNull()) << "the internal rate is the shop's: " << origem.toStdString();
                continue;
            }
            // Seven applies only from a state in the set to one outside it: SP to BA is 7, while
            // BA to SP, SP to RJ and BA to CE are 12.
            const bool sete = sulSudeste.contains(origem) && !sulSudeste.contains(destino);
            EXPECT_EQ(f.asDecimal(), db::Decimal::fromInt(sete ? 7 : 12))
                << origem.toStdString() << " -> " << destino.toStdString();
        }
    }
    // Without this count an empty table would pass, because the loop would check nothing.
    EXPECT_EQ(linhas, 27);
}

TEST_F(TabelasMigradas, NationalCfopTableIsActiveAndMovesStock)
{
    // A lower bound, so that CFOPs added by later migrations do not break the test.
    EXPECT_GE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP")).toInt(), 300);
    // Counts the rows that break the defaults, so zero means that none was found.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE ATIVO <> 'S' OR MOV_ES <> 'S' "
                                       "OR IND_EXC_IBSCBS <> 'N' OR NAO_ONEROSA IS NULL")).toInt(),
              0);
    // Direction and place follow the first digit.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE TIPO || OPERACAO <> CASE LEFT(CODIGO, 1) "
                                       "WHEN '1' THEN 'EI' WHEN '2' THEN 'EE' WHEN '3' THEN 'EE' WHEN '5' THEN 'SI' "
                                       "ELSE 'SE' END")).toInt(),
              0);
    // This flag is not the same set as fiscal::CFOPNaoOneroso, which also answers true for 5152. A
    // change to one does not carry over to the other.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(TRIM(CODIGO), ',') FROM (SELECT CODIGO FROM CFOP "
                                       "WHERE NAO_ONEROSA = 'S' ORDER BY CODIGO)")).toString(),
              QStringLiteral("1910,1911,2910,2911,5910,5911,6910,6911"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DESCRICAO FROM CFOP WHERE CODIGO = '5405'")).toString(),
              QStringLiteral("Venda de mercadoria adquirida ou recebida de terceiros em operação com mercadoria sujeita ao "
                             "regime de substituição tributária, na condição de contribuinte substituído"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TIPO || OPERACAO FROM CFOP WHERE CODIGO = '6108'")).toString(), QStringLiteral("SE"));
}

TEST_F(TabelasMigradas, IcmsTableListsByTheBeginningAndWritesOneRate)
{
    auto origens = [&](const QString &busca) {
        QStringList l;
        for (const produtos::LinhaICMS &linha : produtos::ListarTabelaICMS(*c, busca))
            l << linha.origem;
        return l;
    };
    // The search ignores case and looks only at the beginning: RS and MS contain an S but are not
    // listed.
    EXPECT_EQ(origens(QStringLiteral("s")), (QStringList{"SC", "SE", "SP"}));
    EXPECT_EQ(origens(QString()).size(), 27);
    // A quote in the search text must give an empty list, not an SQL error.
    EXPECT_TRUE(origens(QStringLiteral("S'")).isEmpty());

    // The rates of a row are held by position in UFsDaTabela, so the index is looked up by name
    // and does not depend on the order of that list.
    const int pi = int(icms::UFsDaTabela().indexOf(QStringLiteral("PI")));
    produtos::GravarAliquotaICMS(*c, QStringLiteral("SP"), QStringLiteral("PI"), db::Decimal::fromString(QStringLiteral("4.5")));
    produtos::GravarAliquotaICMS(*c, QStringLiteral("SP"), QStringLiteral("SP"), db::Decimal::fromInt(18));
    auto outra = banco->conectar(); // committed: another connection sees it
    // value(0) gives an empty row when nothing is found; the size check after it must therefore
    // stay ahead of the indexing.
    const produtos::LinhaICMS sp = produtos::ListarTabelaICMS(*outra, QStringLiteral("SP")).value(0);
    ASSERT_EQ(sp.aliquotas.size(), 27);
    EXPECT_EQ(sp.aliquotas[pi], db::Decimal::fromString(QStringLiteral("4.50")));
    EXPECT_EQ(sp.aliquotas[icms::UFsDaTabela().indexOf(QStringLiteral("SP"))], db::Decimal::fromInt(18));
    // The destination selects a column, which cannot be a bound parameter, so text that is not a
    // state's abbreviation must be refused before any SQL runs.
    EXPECT_THROW(produtos::GravarAliquotaICMS(*c, QStringLiteral("SP"), QStringLiteral("SP = 0, AC"), db::Decimal()),
                 std::invalid_argument);
    // Puts back what the migration wrote, 7 for SP to PI and null for SP to SP, because the
    // interstate rates test expects exactly these values. nullopt is how a rate is cleared.
    produtos::GravarAliquotaICMS(*c, QStringLiteral("SP"), QStringLiteral("PI"), db::Decimal::fromInt(7));
    produtos::GravarAliquotaICMS(*c, QStringLiteral("SP"), QStringLiteral("SP"), std::nullopt);
}

TEST_F(TabelasMigradas, CfopRegisterChecksAndSearches)
{
    // A null titulo means the entry is accepted. The code's format is checked only when inserting,
    // so 510 is refused as new but passes when editing, where a name is still required. The code
    // "0" counts as not filled in, not as invalid, and a name of blanks counts as empty.
    struct Caso {
        bool inserindo;
        const char *codigo, *nome, *titulo;
    } casos[] = {
        {true, "5102", "VENDA", "Já existe"},       {true, "510", "X", "Código inválido"},
        {true, "51020", "X", "Código inválido"},    {true, "0", "X", "Falta preencher"},
        {true, "", "X", "Falta preencher"},         {true, "51A2", "X", "Código inválido"},
        {true, "5998", " ", "Falta preencher"},     {false, "510", "Nome", nullptr},
        {false, "5102", "", "Falta preencher"},     {true, "5998", "Nova", nullptr},
    };
    for (const Caso &k : casos) {
        const auto r = produtos::ValidarCFOP(*c, k.inserindo, QString::fromLatin1(k.codigo), QString::fromLatin1(k.nome));
        // A missing result is turned into an empty text, so accepted and refused cases go through
        // the same comparison.
        EXPECT_EQ(r ? r->titulo : QString(), k.titulo ? QString::fromUtf8(k.titulo) : QString()) << k.codigo << " " << k.nome;
    }
    EXPECT_EQ(produtos::ValidarCFOP(*c, true, QStringLiteral("5102"), QStringLiteral("V"))->texto,
              QStringLiteral("O CFOP 5102 já está cadastrado. Use o F3 para alterá-lo."));
    EXPECT_EQ(produtos::ValidarCFOP(*c, true, QStringLiteral("0"), QStringLiteral("V"))->texto, QStringLiteral("Digite o código do CFOP."));

    // Hides the helper of the same name at the top of the file for the rest of this test; this one
    // takes a filter instead of a table.
    auto codigos = [&](const produtos::FiltroCFOP &f) {
        QStringList l;
        for (const produtos::LinhaCFOP &x : produtos::ListarCFOP(*c, f))
            l << x.codigo;
        return l;
    };
    produtos::FiltroCFOP f;
    f.busca = QStringLiteral("5102");
    EXPECT_EQ(codigos(f), QStringList{QStringLiteral("5102")});
    // Pasted text that is not a plain code finds nothing: a letter O, trailing SQL, a number too
    // large for an integer, a sign. None of them may be cut down to 5102 or throw.
    for (const char *colado : {"51O2", "5102; DELETE", "99999999999999999999", "-5102"}) {
        f.busca = QString::fromLatin1(colado);
        EXPECT_TRUE(codigos(f).isEmpty()) << colado;
    }
    f = {};
    f.porDescricao = true;
    f.busca = QStringLiteral("remessa em bonif");
    EXPECT_EQ(codigos(f), (QStringList{"5910", "6910"}));
    f.busca = QStringLiteral("bonificação");
    EXPECT_TRUE(codigos(f).isEmpty()) << "by the beginning of the name";
    // Searching inside the name adds 1910 and 2910, whose descriptions contain the word but do not
    // start with it.
    f.porParte = true;
    EXPECT_EQ(codigos(f).size(), 4) << "1910, 2910, 5910, 6910";
    f.busca = QStringLiteral("d'agua");
    EXPECT_TRUE(codigos(f).isEmpty());

    produtos::LinhaCFOP nova;
    nova.codigo = QStringLiteral("5998");
    nova.descricao = QStringLiteral("Saída própria d'água");
    nova.ativo = QStringLiteral("N");
    // The last argument chooses between inserting (true) and changing the existing row (false), as
    // the second call below does with the same code. The description also carries a quote through
    // the write.
    produtos::GravarCFOP(*c, nova, true);
    produtos::FiltroCFOP inativos;
    // Situation 2 lists the inactive CFOPs. The migrated ones are all active, so only 5998 may
    // appear, and it must go once it is made active.
    inativos.situacao = 2;
    EXPECT_EQ(codigos(inativos), QStringList{QStringLiteral("5998")});
    nova.ativo = QStringLiteral("S");
    produtos::GravarCFOP(*c, nova, false);
    EXPECT_TRUE(codigos(inativos).isEmpty());
    produtos::FiltroCFOP decrescente;
    decrescente.decrescente = true;
    EXPECT_EQ(codigos(decrescente).first(), QStringLiteral("7949"));
    // 5998 has to be gone afterwards: the validation cases above use it as a code not yet
    // registered.
    c->execute(QStringLiteral("DELETE FROM CFOP WHERE CODIGO = '5998'"));
    c->commit();
}

TEST_F(TabelasMigradas, ClassificationWindowEditsInATransactionOfItsOwn)
{
    // Inserted out of order on purpose of the listing check: rows must come back by code and then
    // by start of validity. Two rows share code 000001 and differ only in DINIVIG, so the code
    // alone does not identify a row.
    for (const char *sql : {"INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, DINIVIG, NOME_CCLASSTRIB) VALUES ('200001', NULL, 'B')",
                            "INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, DINIVIG, NOME_CCLASSTRIB) VALUES ('000001', '2027-01-01', 'A2')",
                            "INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, DINIVIG, NOME_CCLASSTRIB) VALUES ('000001', '2026-01-01', 'A1')"})
        c->execute(QString::fromLatin1(sql));
    c->commit();
    using produtos::TTabelaClassTrib;
    const int nome = int(TTabelaClassTrib::Colunas().indexOf(QStringLiteral("NOME_CCLASSTRIB")));
    const int predibs = int(TTabelaClassTrib::Colunas().indexOf(QStringLiteral("PREDIBS")));
    const int dfimvig = int(TTabelaClassTrib::Colunas().indexOf(QStringLiteral("DFIMVIG")));
    // A second connection sees only what was committed, which makes it the witness for the
    // transaction checks below.
    auto outra = banco->conectar();
    auto nomes = [&] {
        // Joining '/' to a null PREDIBS gives null, which COALESCE turns into nothing; a row
        // without a rate therefore shows only its name.
        const QString s = outra->scalar(QStringLiteral("SELECT LIST(N, ',') FROM (SELECT NOME_CCLASSTRIB || COALESCE('/' || PREDIBS, '') AS N "
                                                       "FROM CCLASSTRIB_OFICIAL ORDER BY CCLASSTRIB, DINIVIG)"))
                              .toString();
        // Ends the reading transaction, so the next call starts a new one and sees what was
        // committed in between.
        outra->commit();
        return s;
    };
    {
        TTabelaClassTrib t(*c);
        auto linhas = t.Listar();
        ASSERT_EQ(linhas.size(), 3);
        EXPECT_EQ(linhas[0][nome].toString(), QStringLiteral("A1"));
        EXPECT_EQ(linhas[2][0].toString(), QStringLiteral("200001"));

        // Work of another screen pending on the shared transaction.
        c->execute(QStringLiteral("UPDATE CFOP SET DESCRICAO = 'PENDENTE' WHERE CODIGO = '5102'"));
        t.Gravar(linhas[0], nome, QStringLiteral("Novo"));
        // The comma is read as the decimal sign and the value is stored with two places, hence
        // 60.50 further down.
        t.Gravar(linhas[0], predibs, QStringLiteral("60,5"));
        // A text that is no number, a date that does not exist and a blank code are refused. The
        // refusals leave the two earlier edits pending, as the confirmation below shows.
        EXPECT_THROW(t.Gravar(linhas[0], predibs, QStringLiteral("abc")), std::invalid_argument);
        EXPECT_THROW(t.Gravar(linhas[0], dfimvig, QStringLiteral("31/02/2026")), std::invalid_argument);
        EXPECT_THROW(t.Gravar(linhas[0], 0, QStringLiteral(" ")), std::invalid_argument);
        EXPECT_EQ(nomes(), QStringLiteral("A1,A2,B")) << "nothing seen before it is confirmed";
        t.Confirmar();
        EXPECT_EQ(nomes(), QStringLiteral("Novo/60.50,A2,B")) << "only the row of that validity";
        EXPECT_NE(outra->scalar(QStringLiteral("SELECT DESCRICAO FROM CFOP WHERE CODIGO = '5102'")).toString(), QStringLiteral("PENDENTE"))
            << "the shared transaction was not committed with it";
        // Drops the pending description of 5102, so the shared connection goes on with the
        // migrated text.
        c->rollback();

        // The same object goes on editing after a confirmation, and undoing takes back only what
        // came after it: "Novo" stays and "Desfeito" is never seen outside.
        t.Gravar(linhas[2], nome, QStringLiteral("Desfeito"));
        t.Desfazer();
    } // leaving without confirming undoes too
    EXPECT_EQ(nomes(), QStringLiteral("Novo/60.50,A2,B"));

    for (const char *l : {"https://www.gov.br/lc214", "http://example.com/a?b=1"})
        EXPECT_TRUE(TTabelaClassTrib::LinkAbrivel(QString::fromLatin1(l))) << l;
    for (const char *l : {"", "file:///etc/passwd", "javascript:alert(1)", "www.gov.br", "cmd.exe /c calc", "https://"})
        EXPECT_FALSE(TTabelaClassTrib::LinkAbrivel(QString::fromLatin1(l))) << l;
    c->execute(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL"));
    c->commit();
}

TEST_F(TabelasMigradas, LookUpsOfTheTaxCodePickers)
{
    auto codigos = [](const QVector<produtos::CodigoDescricao> &l) {
        QStringList r;
        for (const auto &x : l)
            r << x.codigo;
        return r;
    };
    // Starts from an empty IBPT table, since the checks below expect exactly the three rows
    // inserted here.
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    for (const char *sql : {"INSERT INTO IBPT (CODIGO, DESCRICAO) VALUES ('84713012', 'Notebooks')",
                            "INSERT INTO IBPT (CODIGO, DESCRICAO) VALUES ('09011110', 'Cafe nao torrado')",
                            "INSERT INTO IBPT (CODIGO, DESCRICAO) VALUES ('21011110', 'Extratos de cafe')"})
        c->execute(QString::fromLatin1(sql));
    c->commit();
    EXPECT_EQ(codigos(produtos::BuscarNCM(*c, QStringLiteral("8471"))), QStringList{QStringLiteral("84713012")});
    // Digits search the beginning of the code, while words search anywhere in the description and
    // ignore case. The description is returned in capitals, although it was stored as "Extratos de
    // cafe".
    const auto cafe = produtos::BuscarNCM(*c, QStringLiteral("CAFE"));
    EXPECT_EQ(codigos(cafe), (QStringList{"09011110", "21011110"}));
    EXPECT_EQ(cafe.value(1).descricao, QStringLiteral("EXTRATOS DE CAFE"));
    EXPECT_EQ(produtos::BuscarNCM(*c, QString()).size(), 3);

    EXPECT_EQ(codigos(produtos::BuscarEstado(*c, QStringLiteral("SP"))), QStringList{QStringLiteral("SP")});
    EXPECT_EQ(codigos(produtos::BuscarEstado(*c, QStringLiteral("GROSSO"))), (QStringList{"MS", "MT"}));
    EXPECT_EQ(produtos::BuscarEstado(*c, QString()).size(), 27);

    // "ES" asks for entries and exits together, and "I" for operations inside the state, so 1102
    // and 5102 are listed but 6102 is not.
    const auto internas = produtos::BuscarCFOPAtivo(*c, QStringLiteral("ES"), QStringLiteral("I"), QString());
    EXPECT_TRUE(codigos(internas).contains(QStringLiteral("1102")) && codigos(internas).contains(QStringLiteral("5102")));
    EXPECT_FALSE(codigos(internas).contains(QStringLiteral("6102")));
    EXPECT_EQ(codigos(produtos::BuscarCFOPAtivo(*c, QStringLiteral("ES"), QStringLiteral("I"), QStringLiteral("6102"))),
              QStringList{QStringLiteral("6102")}) << "a typed code is searched among all active CFOPs";
    // With a single direction the filters still hold for a typed code: 6102 is an exit but not an
    // internal one, so nothing is found.
    EXPECT_TRUE(produtos::BuscarCFOPAtivo(*c, QStringLiteral("S"), QStringLiteral("I"), QStringLiteral("6102")).isEmpty());
    EXPECT_TRUE(produtos::BuscarCFOPAtivo(*c, QString(), QString(), QStringLiteral("99999999999999")).isEmpty());
    EXPECT_TRUE(produtos::BuscarCFOPAtivo(*c, QString(), QString(), QStringLiteral("51'02")).isEmpty());

    EXPECT_EQ(produtos::ListarCSTouCSOSN(*c, true).size(), fiscal::ListaCSTICMS().size());
    EXPECT_EQ(produtos::ListarCSTouCSOSN(*c, false).size(), fiscal::ListaCSOSN().size());
    // Ten is the number of exit codes, 01 to 09 and 49, that the direction test lists.
    EXPECT_EQ(produtos::ListarPisCofins(*c, QStringLiteral("S")).size(), 10);
    EXPECT_EQ(codigos(produtos::ListarIPI(*c, QStringLiteral("S"))).first(), QStringLiteral("50"));
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    c->commit();
}

TEST_F(TabelasMigradas, BarcodeAndDescriptionConflictsSkipTheProductItself)
{
    // 902 and 903 share a barcode, and 901 and 902 share a description, so each kind of conflict
    // has one pair. The quote in the name checks that it does not break the search.
    for (int codigo : {901, 902, 903})
        teste::InserirMinimo(*c, QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1},
                              {QStringLiteral("CODBARRA"), codigo == 901 ? QStringLiteral("7890000000017") : QStringLiteral("7890000000024")},
                              {QStringLiteral("DESCRICAO"), QStringLiteral("AGUA D'OURO %1").arg(codigo == 903 ? 2 : 1)}},
                             QStringLiteral("X"));
    c->commit();
    using produtos::CodigoBarrasEmUso;
    // The last argument is the product being edited: 901 is the only holder of this barcode, so
    // there is no conflict with itself.
    EXPECT_FALSE(CodigoBarrasEmUso(*c, QStringLiteral("7890000000017"), QStringLiteral("901")).Existe);
    const auto dois = CodigoBarrasEmUso(*c, QStringLiteral("7890000000024"), QStringLiteral("901"));
    EXPECT_TRUE(dois.Existe);
    // Two products hold this barcode and either may be reported, so the test does not depend on
    // row order.
    EXPECT_TRUE(dois.Codigo == QLatin1String("902") || dois.Codigo == QLatin1String("903")) << dois.Codigo.toStdString();
    const auto d = produtos::DescricaoEmUso(*c, QStringLiteral("AGUA D'OURO 1"), QStringLiteral("902"));
    EXPECT_TRUE(d.Existe);
    EXPECT_EQ(d.Codigo, QStringLiteral("901"));
    EXPECT_EQ(d.Descricao, QStringLiteral("AGUA D'OURO 1"));
    EXPECT_FALSE(produtos::DescricaoEmUso(*c, QStringLiteral("AGUA D'OURO 2"), QStringLiteral("903")).Existe);
    c->execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO IN (901, 902, 903)"));
    c->commit();
}

} // namespace

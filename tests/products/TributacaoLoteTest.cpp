// Taxation of many products at once and the tax rules per NCM, on a migrated database.
#include "base/dialogo/Dialogo.h"
#include "products/RegraNcm.h"
#include "products/TributacaoLote.h"
#include "tests/catalogue/Apoio.h"

#include <stdexcept>

namespace {

using catalogo_teste::D;
using catalogo_teste::V;
using db::Decimal;
using namespace produtos;

// Checks bulk tax changes, tax rules per NCM, label prices and the opening stock balance by
// running them and reading the results back. A bulk change goes from Listar, which selects
// products, through a static preview that validates the options and names the columns to write, to
// Aplicar, which stores them all or none. Rule tests queue the dialog answers before calling
// Gravar, because the questions come up inside that call. The derived fixtures share this set-up,
// whose emptied tables make exact row counts possible.
class TributacaoLote : public catalogo_teste::BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Leftover rows here would change which NCMs are known, which groups match and how many
        // rules are found. A table name can't be a bound parameter, so it is put into the text
        // from this fixed list.
        for (const char *t : {"IBPT", "GRUPO", "TB_TRIBNCM"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Tests read Pedidos().last(), which must not be a dialog of an earlier test.
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        BaseBanco::TearDown();
    }
    // Fifty products "ITEM nn" with CST 000, CSTS 01, ETQ 'N', NCM of the IBPT row.
    void cinquenta()
    {
        sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('10063021', '0', '0', 'ARROZ')"));
        for (int i = 1; i <= 50; ++i) {
            produto({i});
            // The number is padded to two digits, ITEM 01 to ITEM 50, so sorting by description
            // gives the same order as sorting by code.
            sql(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = :D, CSTICMS = '000', CSOSN = '102', CSTE = '50', CSTS = '01', ETQ = 'N', "
                               "NCM = '10063021', ALIQ_PIS = 0, ALIQ_COF = 0 WHERE CODIGO = :C"),
                {{QStringLiteral("D"), QStringLiteral("ITEM %1").arg(i, 2, 10, QLatin1Char('0'))}, {QStringLiteral("C"), i}});
        }
    }
    // The column name is pasted into the statement, so pass literals only. Trimming removes the
    // blanks that pad a fixed-width column, and a null reads as an empty string.
    QString coluna(int produto, const char *c)
    {
        return valor(QStringLiteral("SELECT %1 FROM PRODUTO WHERE CODIGO = :C").arg(QLatin1String(c)), {{QStringLiteral("C"), produto}})
            .toString()
            .trimmed();
    }
    // Keeps the order of the list, so comparing with a fixed vector checks the sorting as well as
    // the selection.
    static QVector<int> codigos(const QVector<TProdutoRepasse> &l)
    {
        QVector<int> r;
        for (const auto &p : l)
            r << p.Codigo;
        return r;
    }
};

TEST_F(TributacaoLote, FiltersAreBoundAndStockAndStatusSelect)
{
    // Products 1 and 4 get stock 5, product 2 gets 0 and product 3 gets -1, one for each stock
    // filter.
    for (int i = 1; i <= 4; ++i)
        produto({i, i == 2 ? "0" : i == 3 ? "-1" : "5"});
    sql(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'COPO D''AGUA', CFOP = '5102' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET ATIVO = 'N' WHERE CODIGO = 4"));
    TTributacaoLote t(*dados);
    TFiltroRepasse f;
    f.Estoque = TEstoqueRepasse::Todos;
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{1, 2, 3}));
    // Lower case and only part of the text, yet it finds COPO D'AGUA: the match ignores case and
    // position.
    f.Descricao = QStringLiteral("d'agua");
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{1})) << "an apostrophe is a value, not SQL";
    // Pasted into the statement, this text would close the literal and select every product; as a
    // bound value it is a description that no product has.
    f.Descricao = QStringLiteral("' OR 1=1 --");
    EXPECT_TRUE(t.Listar(f).isEmpty());
    f = {};
    f.Estoque = TEstoqueRepasse::Zerado;
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{2}));
    f.Estoque = TEstoqueRepasse::Negativo;
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{3}));
    f.Estoque = TEstoqueRepasse::Todos;
    // False selects the inactive products instead of adding them to the active ones: product 4
    // alone comes back.
    f.Ativos = false;
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{4}));
    // The reset restores the default stock filter, which product 1 passes with its stock of 5.
    f = {};
    f.Cfop = QStringLiteral("5102");
    EXPECT_EQ(codigos(t.Listar(f)), (QVector<int>{1}));
}

TEST_F(TributacaoLote, IcmsWritesOnlyTickedOptionsOntoSelectedRowsAndLeavesEtq)
{
    cinquenta();
    TTributacaoLote t(*dados);
    TOpcoesIcms o;
    o.Tributacao = QLatin1Char('F');
    o.ComCfop = true;
    o.Cfop = QStringLiteral("5405");
    o.ComCst = true;
    o.Cst = QStringLiteral("060");
    o.Csosn = QStringLiteral("500"); // typed but not ticked
    o.Ncm = QStringLiteral("22021000");
    // The odd codes 1, 3, ... 49 make 25 products; the even ones stay as a control group.
    QVector<int> sel;
    for (int i = 1; i <= 50; i += 2)
        sel << i;
    auto p = TTributacaoLote::PreviaIcms(o, sel);
    EXPECT_EQ(p.Erro, QStringLiteral("Informe o CEST")) << "5405 demands a CEST";
    // No flag is set for the CEST, yet once filled in it appears in the preview and is written to
    // the products.
    o.Cest = QStringLiteral("0300700");
    p = TTributacaoLote::PreviaIcms(o, sel);
    ASSERT_TRUE(p.Valida()) << p.Erro.toStdString();
    // The count comes first, then one line per column to be written. CSOSN and NCM are missing
    // because they were typed without being ticked.
    EXPECT_EQ(p.Linhas(), (QStringList{QStringLiteral("25 produto(s)"), QStringLiteral("SITUACAO_TRIBUTARIA = F"), QStringLiteral("CFOP = 5405"),
                                       QStringLiteral("CEST = 0300700"), QStringLiteral("CSTICMS = 060")}));
    EXPECT_EQ(t.Aplicar(p), 25);
    EXPECT_EQ(coluna(1, "CSTICMS"), QStringLiteral("060"));
    EXPECT_EQ(coluna(1, "CEST"), QStringLiteral("0300700"));
    EXPECT_EQ(coluna(1, "CSOSN"), QStringLiteral("102")) << "an unticked option keeps the product's";
    EXPECT_EQ(coluna(1, "NCM"), QStringLiteral("10063021"));
    EXPECT_EQ(coluna(2, "CSTICMS"), QStringLiteral("000")) << "an unselected row stays as it was";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE ETQ = 'N'")).toInt(), 50) << "the label queue's flag is not touched";
}

TEST_F(TributacaoLote, PisCofinsReadsRatesFirstAndAFailureLeavesEveryProductAsBefore)
{
    cinquenta();
    TTributacaoLote t(*dados);
    // The filter is filled by position, so a field inserted in the middle of TFiltroRepasse would
    // shift these values.
    const QVector<int> todos = codigos(t.Listar({0, 0, {}, {}, {}, TEstoqueRepasse::Todos, true}));
    ASSERT_EQ(todos.size(), 50);
    TOpcoesPisCofins o;
    o.ComCsts = true;
    o.Csts = QStringLiteral("04");
    o.Cste = QStringLiteral("99"); // not ticked
    o.Origem = 2;
    // A decimal comma here and a decimal point for Cofins below: both spellings are read, as the
    // stored 1.65 and 7.6 show.
    o.Pis = QStringLiteral("1,65");
    o.Cofins = QStringLiteral("abc");
    EXPECT_EQ(TTributacaoLote::PreviaPisCofins(o, todos).Erro, QStringLiteral("% Cofins inválido."));
    o.Cofins = QStringLiteral("7.6");
    const auto p = TTributacaoLote::PreviaPisCofins(o, todos);
    ASSERT_TRUE(p.Valida());
    // Called during Aplicar with the index of the product. Throwing at 29 of 50 stops the run when
    // earlier products have already been handled, so the check that follows really tests the
    // rollback.
    t.AntesDeGravar = [](int i, int) {
        if (i == 29)
            throw std::runtime_error("falha injetada");
    };
    EXPECT_THROW(t.Aplicar(p), std::runtime_error);
    // IS DISTINCT FROM also counts products whose ORIGEM is null; with <> the comparison would be
    // unknown and those rows would drop out of the 50.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CSTS = '01' AND ALIQ_PIS = 0 AND ORIGEM IS DISTINCT FROM 2")).toInt(), 50);
    t.AntesDeGravar = nullptr;
    // The preview holds no trace of the failed run, so the same one can be applied again.
    EXPECT_EQ(t.Aplicar(p), 50);
    // CSTE = '50' is the value set by cinquenta(): the unticked 99 was not written.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CSTS = '04' AND CSTE = '50' AND ALIQ_PIS = 1.65 AND ALIQ_COF = 7.6 "
                                   "AND ORIGEM = 2"))
                  .toInt(),
              50);
}

TEST_F(TributacaoLote, BlankNcmsFromGroupCandidatesAndFromAcceptedSuggestionsOnly)
{
    sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('04011010', '0', '0', 'LEITE UHT')"));
    // Matches the group's description as well, but has only four digits, so it must not become a
    // candidate.
    sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('0401', '0', '0', 'LEITE')"));
    catalogo_teste::inserirMinimo(c(), QStringLiteral("GRUPO"),
                                  {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("leite")}});
    // Product 3 is a service, marked by the third value.
    for (int i = 1; i <= 3; ++i)
        produto({i, "1", i == 3 ? "S" : "N"});
    // Product 2 gets a filled NCM, while 1 and 3 are left blank.
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = IIF(CODIGO = 2, '04011010', '')"));
    TTributacaoLote t(*dados);
    const auto lista = t.Listar({0, 0, {}, {}, {}, TEstoqueRepasse::Todos, true});
    const auto cand = t.CandidatosPorGrupo(lista, 7);
    // Products 1 and 3: the group search includes the service, unlike the suggestions below.
    ASSERT_EQ(cand.size(), 2) << "only blank NCMs";
    EXPECT_EQ(cand[0].Codigos, QStringList{QStringLiteral("04011010")}) << "8-digit codes only";
    EXPECT_TRUE(t.CandidatosPorGrupo(lista, 0).isEmpty()) << "all groups: nothing to look up";

    QStringList perguntados;
    // The callback receives the description and returns whether the suggestion is accepted, with
    // the code. It accepts only descriptions ending in 1 and records each question, so the test
    // sees who was asked.
    const auto p = TTributacaoLote::PreviaSugestoes(lista, [&](const QString &d) {
        perguntados << d;
        return std::pair<bool, QString>{d.endsWith(QLatin1Char('1')), QStringLiteral("22021000")};
    });
    EXPECT_EQ(perguntados, QStringList{QStringLiteral("produto 1")}) << "a service is never sent; a filled NCM is not asked";
    ASSERT_TRUE(p.Valida());
    EXPECT_EQ(t.Aplicar(p), 1);
    EXPECT_EQ(coluna(1, "NCM"), QStringLiteral("22021000"));
    EXPECT_EQ(coluna(3, "NCM"), QString());
}

TEST_F(TributacaoLote, InvalidNcmListAndEscapedReport)
{
    sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('10063021', '0', '0', 'ARROZ')"));
    for (int i = 1; i <= 4; ++i)
        produto({i});
    // One product per case: 1 has an NCM found in IBPT, 2 an unknown one and markup in its
    // description, 3 keeps what produto() gave it, and 4 is unknown but inactive.
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = '10063021' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = '99999999', DESCRICAO = '<script>alert(1)</script>' WHERE CODIGO = 2"));
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = '99999999', ATIVO = 'N' WHERE CODIGO = 4"));
    TTributacaoLote t(*dados);
    const auto l = t.ListarNcmInvalido();
    EXPECT_EQ(codigos(l), (QVector<int>{2, 3})) << "active products only; a blank NCM is invalid too";
    // The time is passed in, so the text doesn't depend on the clock. It prints day first with
    // padded parts: 9:05:01 becomes 09:05:01.
    const QString h = TTributacaoLote::HtmlNcmInvalido(l, QStringLiteral("LOJA & CIA"), QDateTime(QDate(2026, 12, 18), QTime(9, 5, 1)));
    EXPECT_FALSE(h.contains(QStringLiteral("<script>alert")));
    // Together with the check above, this shows that the description is printed in escaped form
    // and not just left out.
    EXPECT_TRUE(h.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(h.contains(QStringLiteral("LOJA &amp; CIA")));
    EXPECT_TRUE(h.contains(QStringLiteral("18/12/2026 09:05:01")));
}

// Adds nothing to the fixture; the name of its own makes these tests a separate suite.
class RegrasNcm : public TributacaoLote {};

TEST_F(RegrasNcm, ScopeSaveNoKeepsRowAndIssqnSurvives)
{
    // With 'S' the rules are shared by all companies and stored under company 0; with 'N', set
    // further down, they belong to company 1.
    sql(QStringLiteral("UPDATE EMPRESA SET USAR_TRIB_TODAS_EMP = 'S', UF = 'PR'"));
    TRegrasNcm r(*dados);
    EXPECT_EQ(r.EmpresaEscopo(), 0);
    // The last value, the output PIS/COFINS CST, is empty so that the first save is refused. The
    // origin is in lower case to show that it is stored as PR.
    TRegraNcm x{QStringLiteral("10063021"), QStringLiteral("pr"), QStringLiteral("PR"), QStringLiteral("5102"), QStringLiteral("020"),
                QStringLiteral("101"), QStringLiteral("50"), QString()};
    QString campo;
    // Answers must be queued before Gravar, which shows its dialog and waits for the button before
    // it returns. On refusal, campo names the field to correct.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_EQ(r.Gravar(x, false, campo), TResultadoRegra::Recusada);
    EXPECT_EQ(campo, QStringLiteral("csts"));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Informe o CST PIS E COFINS Saída!"));
    x.Csts = QStringLiteral("01");
    x.AliqIcms = QStringLiteral("12");
    x.AliqPis = QStringLiteral("1,65");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_EQ(r.Gravar(x, false, campo), TResultadoRegra::Cadastrada);
    // Joining with || gives null if one part is null, so this single comparison also proves that
    // the four columns are filled, including ISSQN, which x never sets.
    EXPECT_EQ(valor(QStringLiteral("SELECT EMPRESA || '|' || ORIGEM || '|' || ALIQ_PIS || '|' || ISSQN FROM TB_TRIBNCM")).toString(),
              QStringLiteral("0|PR|1.65|0.0000"));
    // Changed behind the rule's back, so that the later update can show it leaves a column alone
    // that x doesn't set.
    sql(QStringLiteral("UPDATE TB_TRIBNCM SET ISSQN = 2"));

    x.AliqIcms = QStringLiteral("18");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Não"
    EXPECT_EQ(r.Gravar(x, false, campo), TResultadoRegra::Recusada);
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Tributação já está cadastrada. Deseja Alterar dados da tributação?"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ALIQ_ICMS FROM TB_TRIBNCM")).toString(), QStringLiteral("12.00")) << "\"Não\" writes nothing";
    // Answers are used in the order given: button 1 for the question and button 0 for a dialog
    // after it.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)}); // "Sim"
    EXPECT_EQ(r.Gravar(x, false, campo), TResultadoRegra::Alterada);
    EXPECT_EQ(valor(QStringLiteral("SELECT ALIQ_ICMS || '|' || ISSQN FROM TB_TRIBNCM")).toString(), QStringLiteral("18.00|2.0000"));
    // Still one row: "Sim" changed the existing rule instead of adding another with the same key.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM TB_TRIBNCM")).toInt(), 1);

    sql(QStringLiteral("UPDATE EMPRESA SET USAR_TRIB_TODAS_EMP = 'N'"));
    // r was created while the switch was 'S', so the scope is read again on each call and not kept
    // from construction.
    EXPECT_EQ(r.EmpresaEscopo(), 1);
    EXPECT_TRUE(r.Listar({}).isEmpty()) << "the company's own scope does not see the shared rules";
}

// The editor's checks of the key: an NCM of IBPT or of the official nomenclature, a CFOP of the table.
TEST_F(RegrasNcm, NcmKnownByIbptOrNomenclatureAndCfopOfTheTable)
{
    sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('10063021', '0', '0', 'ARROZ')"));
    TRegrasNcm r(*dados);
    // Stands in for the official list and knows a single code, so each result can be traced to
    // IBPT or to this function.
    auto nomenclatura = [](const QString &n) { return n == QLatin1String("22030000"); };
    EXPECT_TRUE(r.NcmConhecido(QStringLiteral("10063021"), nomenclatura)) << "in IBPT";
    EXPECT_TRUE(r.NcmConhecido(QStringLiteral("22030000"), nomenclatura)) << "in the nomenclature only";
    EXPECT_FALSE(r.NcmConhecido(QStringLiteral("22030000"))) << "no nomenclature loaded";
    EXPECT_FALSE(r.NcmConhecido(QStringLiteral("99999999"), nomenclatura));
    EXPECT_FALSE(r.NcmConhecido(QString(), nomenclatura));
    // Surrounding blanks are ignored. Of the next two, 5999 is well formed but not in the table,
    // and 51x2 is not a number and must give false instead of a database error.
    EXPECT_TRUE(r.CfopExiste(QStringLiteral(" 5102 ")));
    EXPECT_FALSE(r.CfopExiste(QStringLiteral("5999")));
    EXPECT_FALSE(r.CfopExiste(QStringLiteral("51x2")));
}

TEST_F(RegrasNcm, ListFiltersAndReducedRatePairs)
{
    sql(QStringLiteral("UPDATE EMPRESA SET USAR_TRIB_TODAS_EMP = 'N', UF = 'PR'"));
    // Both rules have the same NCM and states and differ in CFOP. The fourth character sets
    // VENDA_VUK: 'S' for 5102 and 'N' for 5405.
    for (const char *cfop : {"5102", "5405"})
        sql(QStringLiteral("INSERT INTO TB_TRIBNCM (EMPRESA, NCM, ORIGEM, DESTINO, CFOP, ALIQ_ICMS, ICMS_DIFERIDO, REDUCAO_BASE, ALIQ_REDUZIDA, FCP, "
                           "MVA, MVA_NORMAL, ALIQ_PIS, ALIQ_COF, ALIQ_IPI, GLP, GNN, GNI, ISSQN, VENDA_VUK) VALUES (1, '10063021', 'PR', 'PR', %1, "
                           "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '%2')")
                .arg(QLatin1String(cfop), QLatin1String(cfop[3] == '2' ? "S" : "N")));
    TRegrasNcm r(*dados);
    EXPECT_EQ(r.Listar({}).size(), 2);
    EXPECT_EQ(r.Listar({{}, {}, {}, QStringLiteral("5405"), false}).size(), 1);
    EXPECT_TRUE(r.Listar({{}, {}, {}, QStringLiteral("51x2"), false}).isEmpty()) << "a CFOP that is not a number finds nothing";
    EXPECT_EQ(r.Listar({{}, {}, {}, {}, true}).size(), 1);

    struct Caso {
        const char *aliq, *reducao, *reducaoFinal, *reduzida;
    };
    // The percentage is the share of the rate that remains: 12 x 58,33% = 7, 17 x 70,58% = 12, 25
    // x 48% = 12 and 25 x 28% = 7, rounded. 12 with 58 gives 6,96 and 18 with 58,33 about 10,5;
    // both yield an empty reduced rate.
    for (const Caso &c : {Caso{"12", "58,33", "58,33", "7"}, Caso{"12", "58", "58,00", ""}, Caso{"17", "70,58", "70,58", "12"},
                          Caso{"25", "48", "48,00", "12"}, Caso{"25", "28,00", "28,00", "7"}, Caso{"18", "58,33", "58,33", ""}}) {
        // Needs a variable because the function rewrites it with two decimals: "58" comes back as
        // "58,00" even when no reduced rate is found.
        QString red = QLatin1String(c.reducao);
        EXPECT_EQ(TRegrasNcm::AliqReduzidaDe(QLatin1String(c.aliq), red), QLatin1String(c.reduzida)) << c.aliq << " " << c.reducao;
        EXPECT_EQ(red, QLatin1String(c.reducaoFinal));
    }
    // The products report: the company's products once per rule of the NCM, not another company's.
    produto({1});
    produto({2});
    // Setting EMPRESA to the product's code puts product 1 in company 1 and product 2 in company
    // 2.
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = '10063021', EMPRESA = CODIGO"));
    auto contar = [&](const std::pair<QString, QVariantHash> &q) {
        db::Query x(c());
        x.exec(q.first, q.second);
        int n = 0;
        while (x.next())
            ++n;
        c().commit();
        return n;
    };
    // Two rules times the one product of company 1 make 2 rows; if product 2 were included, there
    // would be 4.
    EXPECT_EQ(contar(r.ConsultaRelatorioProdutos(QStringLiteral("10063021"), false)), 2);
    EXPECT_EQ(contar(r.ConsultaRelatorioProdutos(QStringLiteral("10063021"), true)), 1);
    EXPECT_EQ(contar(r.ConsultaRelatorio({{}, {}, {}, QStringLiteral("x"), false})), 0);
    // The reverse calculation: 7 / 17 = 41,176%, rounded to 41,18. Equal rates, as in the next
    // line, mean no reduction and give an empty text.
    EXPECT_EQ(TRegrasNcm::ReducaoDe(QStringLiteral("17"), QStringLiteral("7")), QStringLiteral("41,18"));
    EXPECT_EQ(TRegrasNcm::ReducaoDe(QStringLiteral("12"), QStringLiteral("12")), QString());
}

TEST_F(RegrasNcm, PurchaseEntryReadOrder)
{
    auto regra = [&](int empresa, const char *origem, const char *destino, int cfop) {
        sql(QStringLiteral("INSERT INTO TB_TRIBNCM (EMPRESA, NCM, ORIGEM, DESTINO, CFOP, ALIQ_ICMS, ICMS_DIFERIDO, REDUCAO_BASE, ALIQ_REDUZIDA, FCP, "
                           "MVA, MVA_NORMAL, ALIQ_PIS, ALIQ_COF, ALIQ_IPI, GLP, GNN, GNI, ISSQN) VALUES (:E, '10063021', :O, :D, :C, "
                           "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
            {{QStringLiteral("E"), empresa}, {QStringLiteral("O"), QLatin1String(origem)}, {QStringLiteral("D"), QLatin1String(destino)},
             {QStringLiteral("C"), cfop}});
    };
    struct Caso {
        int empresa;
        const char *origem, *destino;
        int cfop;
    };
    // Each row goes in after the ones it must beat; the expected CFOP is the best row so far.
    const Caso linhas[] = {{2, "PR", "PR", 1}, {0, "", "", 2}, {0, "", "PR", 3}, {0, "PR", "", 4}, {0, "PR", "PR", 5},
                           {1, "", "", 6},     {1, "", "PR", 7}, {1, "PR", "", 8}, {1, "SP", "SP", 9}, {1, "PR", "PR", 10}};
    // Row 1 belongs to company 2 and is never used. Among the shared rows, a filled destination
    // beats none, a filled origin beats that, and both together win. A rule of company 1 without
    // states (6) still beats the best shared one (5). Row 9, for SP, doesn't apply, so 8 stays
    // until 10 matches both states.
    const int esperado[] = {0, 2, 3, 4, 5, 6, 7, 8, 8, 10};
    for (int i = 0; i < 10; ++i) {
        regra(linhas[i].empresa, linhas[i].origem, linhas[i].destino, linhas[i].cfop);
        const auto r = TRegrasNcm::RegraDaCompra(c(), QStringLiteral("10063021"), 1, QStringLiteral("PR"));
        // No rule counts as 0, which can't be confused with a row because their CFOPs start at 1.
        EXPECT_EQ(r ? r->Cfop : 0, esperado[i]) << "after row " << i;
    }
    c().commit();
    EXPECT_FALSE(TRegrasNcm::RegraDaCompra(c(), QStringLiteral("00000000"), 1, QStringLiteral("PR")));
    // The first four digits of a stored NCM are not enough; only the full code matches.
    EXPECT_FALSE(TRegrasNcm::RegraDaCompra(c(), QStringLiteral("1006"), 1, QStringLiteral("PR")));
    c().commit();
}

} // namespace

#include "catalogue/DMEstoque.h"
#include "catalogue/EtiquetasProduto.h"

namespace {

using produtos::TEtiquetasProduto;

TEST(EtiquetasProduto, WholeNumbersInTheirRangesAndThePricesPrinted)
{
    // Each refusal shows a notice, which button 0 closes.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    int n = 0;
    // Accepted instalments are whole numbers up to 99: 0 and 100 lie just outside, and 2,5 is
    // refused, not rounded.
    for (const char *t : {"0", "100", "2,5", "-1", "", "abc"})
        EXPECT_FALSE(TEtiquetasProduto::LerParcelas(QLatin1String(t), n)) << t;
    EXPECT_TRUE(TEtiquetasProduto::LerParcelas(QStringLiteral("99"), n));
    EXPECT_EQ(n, 99);
    EXPECT_FALSE(TEtiquetasProduto::LerQuantidade(QStringLiteral("10000"), n));
    EXPECT_FALSE(TEtiquetasProduto::LerQuantidade(QStringLiteral("0"), n));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Quantidade Inválida !"));
    EXPECT_TRUE(TEtiquetasProduto::LerQuantidade(QStringLiteral("9999"), n));
    // There is no fixture here to remove the responder, so the test does it itself before the next
    // one runs.
    TDialogo::RemoverRespondedor();
    // The sign of the discount is ignored: -5 and 5 both take 5% off 100.00.
    for (const char *d : {"-5", "5"})
        EXPECT_EQ(TEtiquetasProduto::PrecoVista(D("100.00"), D(d)), D("95.00")) << d;
    EXPECT_EQ(TEtiquetasProduto::PrecoVista(D("100.00"), D("0")), D("100.00"));
    // Kept to three decimals and not rounded to cents, so three instalments add up to 99.999.
    EXPECT_EQ(TEtiquetasProduto::ValorParcela(D("100.00"), 3), D("33.333"));
}

class EtiquetaSaldo : public TributacaoLote {};

TEST_F(EtiquetaSaldo, OpeningBalanceAndItsAdjustmentRowTogetherOrNeither)
{
    produto({1, "0"});
    // SetUp doesn't empty this table, and the checks below count its rows and read a single one.
    sql(QStringLiteral("DELETE FROM ACERTA_ESTOQUE"));
    TDMEstoque estoque(*dados);
    TEtiquetasProduto e(*dados, estoque);
    // Fails inside ImplantarSaldo, so neither the stock nor the adjustment row may remain; each is
    // checked on its own.
    e.AntesDoSaldo = [] { throw std::runtime_error("falha injetada"); };
    EXPECT_THROW(e.ImplantarSaldo(1), std::runtime_error);
    EXPECT_EQ(saldo(1), D("0"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")).toInt(), 0);
    e.AntesDoSaldo = nullptr;
    e.ImplantarSaldo(1);
    EXPECT_EQ(saldo(1), D("1"));
    // The recorded quantity equals what the stock gained, from 0 to 1.
    EXPECT_EQ(valor(QStringLiteral("SELECT TRANSACAO || '|' || E_S || '|' || QTD_A FROM ACERTA_ESTOQUE")).toString(),
              QStringLiteral("IMPLANTAÇÃO DE SALDO|E|1.000"));
}

} // namespace

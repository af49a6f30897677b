// The income statement on a small database whose every figure is known, the Simples against
// the normal regime, the account lines, the warnings and the 12 months.
#include "reports/dashboards/DRE.h"
#include "reports/dashboards/PainelDados.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace apoio_paineis;
using paineis::TDRE;

namespace {

// Computes the income statement on rows inserted by hand and compares lines, warnings, monthly
// figures, JSON and the drawn page with sums that can be redone on paper. A test inserts the
// company, whose CRT picks the regime, then the movements, and commits. It sets Hoje before
// Calcular, which fills the lines and warnings, and calls CalcularEvolucao when it needs the
// twelve months. The later tests vary how the rows are reached: many days, uncommitted rows, codes
// out of date order and shared connections.
class DRE : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("dre")));
        c = banco.conectar();
    }
    void empresa(int crt)
    {
        // The blanks around the name are deliberate: the JSON is expected to carry it trimmed, as
        // "LOJA DRE".
        inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", " LOJA DRE "}, {"CNPJ", "12345678000190"}, {"CRT", crt}});
    }
    void plano(int codigo, const char *desc, const char *grupo, const char *sub)
    {
        inserir(*c, QStringLiteral("PLANO"), {{"CODIGO", codigo}, {"DESCRICAO", desc}, {"GRUPO_DRE", grupo}, {"SUBGRUPO_DRE", sub}});
    }
    // The default date lies inside December 2026, the period under test, and account 0 stands for
    // a title without an account.
    void titulo(int codigo, int plano, const char *valor, const char *data = "2026-12-10")
    {
        inserir(*c, QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"FK_PLANO", plano}, {"VALOR", D(valor)},
                                               {"DATA", QDate::fromString(QString::fromLatin1(data), Qt::ISODate)}});
    }
    // The fixture whose statement is worked out by hand (December 2026).
    void movimento()
    {
        const QDate dia(2026, 12, 10);
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 1}, {"DESCRICAO", "P1"}, {"EMPRESA", 1}, {"PR_CUSTO", D("10")}});
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 2}, {"DESCRICAO", "P2"}, {"EMPRESA", 1}, {"PR_CUSTO", D("0")}});
        // TOTAL is already net of DESCONTO, so the gross revenue adds it back: (100 + 10) + (200 +
        // 0) = 310, which is RB1.
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA_SAIDA", dia}, {"TOTAL", D("100")}, {"DESCONTO", D("10")}});
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 2}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA_SAIDA", dia}, {"TOTAL", D("200")}, {"DESCONTO", D("0")}, {"FK_OS", 77}});
        // Its situation is "C", not "F", so the 999 must not reach any line; it would stand out at
        // once in a sum.
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 3}, {"FKEMPRESA", 1}, {"SITUACAO", "C"}, {"DATA_SAIDA", dia}, {"TOTAL", D("999")}});
        // Item cost 0 with product cost 10 -> 10; both 0 -> without cost.
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ID_PRODUTO", 1}, {"QTD", D("2")}, {"PR_CUSTO", D("0")}, {"TOTAL", D("70")}, {"SITUACAO", "F"}});
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 2}, {"FKVENDA", 1}, {"ID_PRODUTO", 2}, {"QTD", D("1")}, {"PR_CUSTO", D("0")}, {"TOTAL", D("30")}, {"SITUACAO", "F"}});
        // The item's own cost of 8 wins over the product's 10, so this line costs 8. With 2 x 10
        // from the first item, CMV1 is 28.
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 3}, {"FKVENDA", 2}, {"ID_PRODUTO", 1}, {"QTD", D("1")}, {"PR_CUSTO", D("8")}, {"TOTAL", D("200")}, {"SITUACAO", "F"}});
        // Invoices: one not tied to a sale, one return to a supplier, one of a sale.
        inserir(*c, QStringLiteral("NFE_MASTER"), {{"CODIGO", 1}, {"NUMERO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "2"}, {"MOVIMENTO", "S"}, {"FINALIDADE", ""}, {"FKVENDA", 0}, {"DATA_EMISSAO", dia}, {"TOTAL", D("500")}, {"DESCONTO", D("20")}});
        inserir(*c, QStringLiteral("NFE_MASTER"), {{"CODIGO", 2}, {"NUMERO", 2}, {"FKEMPRESA", 1}, {"SITUACAO", "2"}, {"MOVIMENTO", "S"}, {"FINALIDADE", "3"}, {"DATA_EMISSAO", dia}, {"TOTAL", D("999")}});
        // Tied to sale 1, it adds no revenue, since the sale already counts, but it does enter the
        // fiscal totals: 500 + 100 = 600 in two invoices.
        inserir(*c, QStringLiteral("NFE_MASTER"), {{"CODIGO", 3}, {"NUMERO", 3}, {"FKEMPRESA", 1}, {"SITUACAO", "2"}, {"MOVIMENTO", "S"}, {"FINALIDADE", "1"}, {"FKVENDA", 1}, {"DATA_EMISSAO", dia}, {"TOTAL", D("100")}});
        // ICMS, PIS, COFINS and IPI go to the deductions; the 9 of ICMS-ST stays out of them and
        // is expected only in the quality figures.
        inserir(*c, QStringLiteral("NFE_DETALHE"), {{"CODIGO", 1}, {"FKNFE", 1}, {"ID_PRODUTO", 1}, {"QTD", D("5")}, {"TOTAL", D("500")}, {"VALOR_ICMS", D("18")},
                                                    {"VALOR_PIS_ICMS", D("3")}, {"VALOR_COFINS_ICMS", D("7")}, {"VALOR_IPI", D("5")}, {"VALOR_ICMS_ST", D("9")}});
        // Service invoices: one of the order billed on sale 2 (left out), one on its own.
        inserir(*c, QStringLiteral("NFSE_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "2"}, {"DATA_EMISSAO", dia}, {"VALOR_SERVICOS", D("300")}, {"VALOR_DESCONTO", D("0")}, {"FK_OS", 77}});
        inserir(*c, QStringLiteral("NFSE_MASTER"), {{"CODIGO", 2}, {"FKEMPRESA", 1}, {"SITUACAO", "2"}, {"DATA_EMISSAO", dia}, {"VALOR_SERVICOS", D("150")}, {"VALOR_DESCONTO", D("10")}, {"FK_OS", 0}});
        inserir(*c, QStringLiteral("DEVOLUCAO_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA", dia}, {"TOTAL", D("40")}});
        // The returned unit is taken back at the product's cost of 10, which is why CMV3 is -10.
        inserir(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {{"CODIGO", 1}, {"FK_DEVOLUCAO", 1}, {"FK_PRODUTO", 1}, {"QTD", D("1")}, {"TOTAL", D("40")}});
        inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"DATA_EMISSAO", dia}, {"TOTAL", D("100")}, {"FK_VENDA", 1}});
        // Added to the invoice's taxes, these give ICMS 18 + 12 = 30, PIS 3 + 1 = 4 and COFINS 7 +
        // 2 = 9.
        inserir(*c, QStringLiteral("NFCE_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ID_PRODUTO", 1}, {"VALOR_ICMS", D("12")}, {"VALOR_PIS_ICMS", D("1")}, {"VALOR_COFINS_ICMS", D("2")}});
        plano(910, "ALUGUEL", "DOP", "ADMINISTRATIVAS");
        plano(911, "ENERGIA", "DOP", "");
        plano(912, "TARIFAS", "DFI", "");
        plano(913, "IRPJ", "IRP", "");
        // Group "NAO" keeps an account out of the statement: its title of 5000 appears in no line
        // and not even in the JSON.
        plano(914, "COMPRA DE MERCADORIA", "NAO", "");
        plano(915, "RENDIMENTOS", "RFI", "");
        // The DAS counts under the Simples only; in the normal regime the 60 of title 8 is left
        // out of the deductions.
        plano(916, "DAS", "DED", "");
        titulo(1, 910, "1000");
        titulo(2, 911, "200");
        titulo(3, 912, "50");
        titulo(4, 913, "30");
        titulo(5, 914, "5000");
        titulo(6, 0, "20"); // classified only through its payment
        titulo(7, 0, "70"); // no account, no payment
        titulo(8, 916, "60");
        titulo(9, 910, "999", "2026-11-30"); // outside the period
        // Title 6 has no account, but its payment names 915, so its 20 lands under RENDIMENTOS
        // instead of among the unclassified.
        inserir(*c, QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 1}, {"FKPAGAR", 6}, {"FKPLANO", 915}, {"FKKEMPRESA", 1}, {"DATA", dia}, {"JUROS", D("0")}});
        // The interest of 4 becomes a financial expense line of its own, although the payment's
        // account, 910, is rent. Title 1 is not counted again through its payment.
        inserir(*c, QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 2}, {"FKPAGAR", 1}, {"FKPLANO", 910}, {"FKKEMPRESA", 1}, {"DATA", dia}, {"JUROS", D("4")}});
        inserir(*c, QStringLiteral("CRRECEBIMENTO"), {{"CODIGO", 1}, {"FKKEMPRESA", 1}, {"DATA", dia}, {"JUROS", D("6")}});
        c->commit();
    }
    QHash<QString, QString> valores(const TDRE &d)
    {
        QHash<QString, QString> v;
        // Values are normalized so that 990 and 990.00 compare as the same text.
        for (const auto &l : d.Linhas())
            v.insert(l.Id, l.Valor.normalized().toString());
        return v;
    }
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dre"));
    std::unique_ptr<db::Connection> c;
};

TEST_F(DRE, EveryLineOfTheNormalRegime)
{
    empresa(3);
    movimento();
    TDRE d(*c);
    d.Hoje = QDate(2026, 12, 31);
    // Calcular puts the dates in order; the JSON below must start on 1 December.
    d.Calcular(1, QDate(2026, 12, 31), QDate(2026, 12, 1)); // swapped
    const auto v = valores(d);
    // Worked from the top: RB = 310 + 520 + 160 = 990. DED = 40 + 40 + 48 = 128, where one 40 is
    // the discounts 10 + 20 + 10 and the other the customer's return. RL = 990 - 128 = 862, and LB
    // = 862 - 68 = 794. RO = 794 - 1200 = -406, RF = 26 - 54 = -28, LAIR = -434, and less 30 of
    // income tax RES = -464.
    const QList<QPair<const char *, const char *>> esperado = {
        {"RB", "990"}, {"RB1", "310"}, {"RB2", "520"}, {"RB3", "160"}, {"DED", "128"}, {"DED1", "40"}, {"DED2", "40"},
        {"DED3", "48"}, {"DED3A", "30"}, {"DED3B", "4"}, {"DED3C", "9"}, {"DED3D", "5"}, {"RL", "862"}, {"CMV", "68"},
        {"CMV1", "28"}, {"CMV2", "50"}, {"CMV3", "-10"}, {"LB", "794"}, {"DOP", "1200"}, {"DOPV", "0"}, {"DOPA", "1200"},
        {"DOPA~ALUGUEL", "1000"}, {"DOPA~ENERGIA", "200"}, {"DOPG", "0"}, {"RO", "-406"}, {"RF", "-28"}, {"RF1", "26"},
        {"RF1~RENDIMENTOS", "20"}, {"RF1~juros", "6"}, {"RF2", "54"}, {"RF2~TARIFAS", "50"}, {"RF2~juros", "4"},
        {"LAIR", "-434"}, {"IRP", "30"}, {"RES", "-464"}};
    for (const auto &[id, val] : esperado)
        EXPECT_EQ(v.value(QString::fromLatin1(id)), QString::fromLatin1(val)) << id;
    // Equal sizes rule out a line that the table does not name, such as one for the DAS.
    EXPECT_EQ(d.Linhas().size(), static_cast<size_t>(esperado.size()));
    // This line's value already carries its own minus, so its sign mark is 0 and not -1.
    EXPECT_EQ(d.Linha(QStringLiteral("CMV3"))->Sinal, 0);
    EXPECT_EQ(d.Regime(), QStringLiteral("Regime Normal"));
    // Every child follows its parent.
    QStringList vistos;
    // A child listed before its parent would have nothing to hang from when the lines are read in
    // order.
    for (const auto &l : d.Linhas()) {
        if (!l.Pai.isEmpty())
            EXPECT_TRUE(vistos.contains(l.Pai)) << l.Id.toStdString();
        vistos << l.Id;
    }
    const QStringList avisos = d.Avisos();
    ASSERT_EQ(avisos.size(), 2);
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("atencao|1 título(s) a pagar, somando 70,00, estão sem conta do plano")));
    // Four items were sold, three on sales and one on the free invoice. One has no cost anywhere,
    // hence 25% and its revenue of 30.
    EXPECT_TRUE(avisos[1].startsWith(QStringLiteral("atencao|25,0% dos itens vendidos não têm custo cadastrado (30,00 de receita).")));

    d.CalcularEvolucao();
    ASSERT_EQ(d.Evolucao().size(), 12);
    EXPECT_EQ(d.Evolucao().first(), QStringLiteral("{m:\"2026-01\",v:0,r:0}"));
    // December: the service invoice of the order billed as a sale is left out here too.
    EXPECT_EQ(d.Evolucao().last(), QStringLiteral("{m:\"2026-12\",v:990,r:-464}"));
    // Title 9, dated 30 November, was kept out of December's statement but belongs to this month:
    // no revenue and 999 of expense.
    EXPECT_EQ(d.Evolucao()[10], QStringLiteral("{m:\"2026-11\",v:0,r:-999}"));

    const QString json = d.Json();
    EXPECT_TRUE(json.startsWith(QStringLiteral("{empresa:\"LOJA DRE\",cnpj:\"12345678000190\",regime:\"Regime Normal\",crt:3,simples:false,"
                                               "ini:\"2026-12-01\",fim:\"2026-12-31\",dre:[{id:\"RB\",pai:\"\",rot:\"RECEITA BRUTA DE VENDAS E SERVI\\u00C7OS\",vl:990,nv:0,cls:\"titulo\",sn:1,av:100}")))
        << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("{g:\"DOP\",s:\"\",n:\"ENERGIA\",q:1,v:200}")));
    EXPECT_TRUE(json.contains(QStringLiteral("{g:\"SEM\",s:\"\",n:\"Sem classifica\\u00E7\\u00E3o\",q:1,v:70}")));
    EXPECT_FALSE(json.contains(QStringLiteral("COMPRA DE MERCADORIA")));
    // The coverage sets the documents' total against the gross revenue: (100 + 600) / 990 =
    // 70.71%.
    EXPECT_TRUE(json.contains(QStringLiteral("fiscal:{qNfce:1,vNfce:100,qNfe:2,vNfe:600,total:700,cobertura:70.71}")));
    EXPECT_TRUE(json.contains(QStringLiteral("qualidade:{itens:4,itensSemCusto:1,receitaSemCusto:30,despesaSemClasse:70,despesaSemClasseQtd:1,destacado:48,icmsSt:9}")));
}

TEST_F(DRE, SimplesDeductsTheDasAndCrt2IsTheNormalRegime)
{
    empresa(1);
    movimento();
    TDRE d(*c);
    d.Hoje = QDate(2026, 12, 31);
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    const auto v = valores(d);
    // The DAS takes the place of the taxes shown on the documents, so DED3 is 60 instead of 48 and
    // the lines for the separate taxes disappear.
    EXPECT_EQ(v.value(QStringLiteral("DED3")), QStringLiteral("60"));
    EXPECT_EQ(v.value(QStringLiteral("DED3A")), QStringLiteral("60"));
    EXPECT_FALSE(v.contains(QStringLiteral("DED3B")));
    EXPECT_EQ(d.Linha(QStringLiteral("DED3A"))->Rotulo, QStringLiteral("Simples Nacional (DAS) lançado no período"));
    EXPECT_TRUE(d.Avisos().last().startsWith(QStringLiteral("info|Empresa no Simples Nacional: o ICMS/PIS/COFINS destacado")));
    // The warning names ICMS, PIS and COFINS, so IPI is not in its sum: 30 + 4 + 9 = 43, not 48.
    EXPECT_TRUE(d.Avisos().last().endsWith(QStringLiteral("só para conferência: 43,00.")));
    d.CalcularEvolucao();
    // Compared with the statement's own result rather than a literal, so the month and the period
    // must treat the DAS alike.
    EXPECT_EQ(d.Evolucao().last(), QStringLiteral("{m:\"2026-12\",v:990,r:%1}").arg(d.ResultadoLiquido().normalized().toString()));

    c->execute(QStringLiteral("UPDATE EMPRESA SET CRT = 2"));
    c->commit();
    // The same object is computed again: it must reread the company and drop the lines and
    // warnings of the previous run.
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    EXPECT_EQ(d.Regime(), QStringLiteral("Simples Nacional - excesso de sublimite"));
    EXPECT_TRUE(d.Linha(QStringLiteral("DED3D")));
    EXPECT_EQ(d.Linha(QStringLiteral("DED3"))->Valor, D("48"));
    for (const QString &a : d.Avisos())
        EXPECT_FALSE(a.startsWith(QStringLiteral("info|Empresa no")));
}

TEST_F(DRE, NineAccountsGiveSixLinesAndTheOthersAnOldPeriodAndAMissingCompany)
{
    for (int i = 0; i < 9; ++i) {
        // The text behind qPrintable lives until the end of the full expression, which is long
        // enough for the insert made inside the call.
        plano(1100 + i, qPrintable(QStringLiteral("CONTA %1").arg(i)), "DOP", "ADMINISTRATIVAS");
        // The nine values run from 10 for CONTA 0 to 90 for CONTA 8, so the order by value is the
        // reverse of the order of insertion.
        titulo(100 + i, 1100 + i, qPrintable(QString::number(10 * (i + 1))));
    }
    c->commit();
    TDRE d(*c);
    d.Hoje = QDate(2027, 3, 1);
    d.Calcular(7, QDate(2026, 12, 1), QDate(2026, 12, 31)); // no company 7: nothing of company 1
    // The table of companies is empty in this test; a missing row gives a regime text instead of a
    // failure.
    EXPECT_EQ(d.Regime(), QStringLiteral("Regime não informado"));
    EXPECT_FALSE(d.Linha(QStringLiteral("DOPA~outras")));
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    QStringList filhos;
    for (const auto &l : d.Linhas())
        if (l.Pai == QLatin1String("DOPA"))
            filhos << l.Id;
    // The six largest accounts, 90 down to 40, keep a line each, and the seventh line gathers the
    // rest.
    ASSERT_EQ(filhos.size(), 7);
    EXPECT_EQ(filhos.first(), QStringLiteral("DOPA~CONTA 8"));
    const auto *outras = d.Linha(QStringLiteral("DOPA~outras"));
    ASSERT_TRUE(outras);
    EXPECT_EQ(outras->Rotulo, QStringLiteral("Outras 3 contas"));
    EXPECT_EQ(outras->Valor, D("60")); // 10 + 20 + 30
    // The period ended on 31 December and Hoje is 1 March of the next year, so the warning of an
    // old period is expected as the last one.
    EXPECT_TRUE(d.Avisos().last().startsWith(QStringLiteral("info|Período antigo")));
}

TEST_F(DRE, PageDrawsTheNineStepsAndTwelveMonthsAndItsLinesAddUp)
{
    empresa(3);
    movimento();
    // ant is declared first and so destroyed last; it stays alive as long as d, which is given its
    // address.
    TDRE ant(*c), d(*c);
    d.Hoje = ant.Hoje = QDate(2026, 12, 31);
    // 31 October to 30 November has 31 days, the same length as December.
    ant.Calcular(1, QDate(2026, 10, 31), QDate(2026, 11, 30));
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    // The months and the comparison must be in place before Json() is called, since the page draws
    // both from that one literal.
    d.CalcularEvolucao();
    d.DefinirAnterior(&ant);
    const QString pasta = teste::PastaPrograma(QStringLiteral("dre_pagina"));
    const QString arq = paineis::GravarPagina(pasta, QStringLiteral("dre.html"), paineis::MontarPagina(QStringLiteral("dre"), QStringLiteral("DRE"), d.Json()));
    PaginaCarregada p(arq);
    ASSERT_TRUE(p.ok);
    // The comparison dates iniAnt and fimAnt are among the keys because DefinirAnterior was
    // called.
    EXPECT_EQ(p.Avaliar(QStringLiteral("Object.keys(window.__DADOS__).join(',')")).toString(),
              QStringLiteral("empresa,cnpj,regime,crt,simples,ini,fim,iniAnt,fimAnt,dre,kpi,canais,despesas,fiscal,evolucao,qualidade,avisos"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#cascata rect.barra').length")).toInt(), 9);
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#evolucao rect.barra').length")).toInt(), 12);
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#evolucao circle').length")).toInt(), 12);
    // The lines add up, read by the page's engine.
    EXPECT_TRUE(p.Avaliar(QStringLiteral("(function(){var v=function(i){return valorDe(i)};"
                                         "return Math.abs(v('RL')-(v('RB')-v('DED')))<0.005 && Math.abs(v('LB')-(v('RL')-v('CMV')))<0.005"
                                         " && Math.abs(v('RO')-(v('LB')-v('DOP')))<0.005 && Math.abs(v('LAIR')-(v('RO')+v('RF')))<0.005"
                                         " && Math.abs(v('RES')-(v('LAIR')-v('IRP')))<0.005})()")).toBool());
    EXPECT_EQ(p.Avaliar(QStringLiteral("D.evolucao[11].v === valorDe('RB')")).toBool(), true);
    // The cascade's running sum ends on the result.
    EXPECT_EQ(p.Avaliar(QStringLiteral("(function(){var s=0;passosCascata().forEach(function(x){s=x.total?x.v:s+x.v});return s})()")).toDouble(), -464.0);
    // Badges and labels.
    EXPECT_EQ(p.Avaliar(QStringLiteral("JSON.stringify([seloValor(10,0), seloValor(100,100.04), seloPontos(35,40,false), seloPontos(41,40,true), seloValor(0,null)])")).toString(),
              QStringLiteral("[{\"t\":\"novo\",\"c\":\"neutro\"},{\"t\":\"= estável\",\"c\":\"neutro\"},{\"t\":\"▼ 5,0 pp\",\"c\":\"ruim\"},{\"t\":\"▲ 1,0 pp\",\"c\":\"ruim\"},null]"));
    // With sign -1 the label carries the minus and the value is printed without one; only a
    // negative value, -2, shows its own.
    EXPECT_EQ(p.Avaliar(QStringLiteral("rotuloLinha({sn:-1,rot:'PIS'}) + '|' + valorLinha({sn:-1,vl:48}) + '|' + valorLinha({sn:-1,vl:-2})")).toString(),
              QString::fromUtf8("(−) PIS|R$ 48,00|-R$ 2,00"));
    // An opened row stays open after new data; printing shows every row.
    p.Avaliar(QStringLiteral("alternar('DOP'); aplicarDados(window.__DADOS__); 1"));
    // Opening DOP reveals its direct child DOPA but not the accounts below it, since DOPA itself
    // is still closed.
    EXPECT_FALSE(p.Avaliar(QStringLiteral("document.querySelector('tr[data-id=\"DOPA\"]').classList.contains('oculta')")).toBool());
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.querySelector('tr[data-id=\"DOPA~ALUGUEL\"]').classList.contains('oculta')")).toBool());
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.getElementById('tbDre').textContent")).toString().contains(QString::fromUtf8("(−) DESPESAS OPERACIONAIS")));
}

} // namespace

// A sale, its item and a consumer receipt on every day of 2026: the period and the twelve
// months are read in runs of days, and every day must be counted once.
TEST_F(DRE, EveryDayOfTheYearCountsOnceInTheMonthAndTheTwelveMonths)
{
    empresa(3);
    QHash<int, db::Decimal> receita, custo;
    int n = 0;
    for (QDate dia(2026, 1, 1); dia.year() == 2026; dia = dia.addDays(1)) {
        ++n;
        // Each day has its own amount within the month, 11 to 41, so a day skipped or read twice
        // changes the sum by an amount that points to it.
        const db::Decimal total(10 + dia.day(), 0);
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", n}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA_SAIDA", dia}, {"TOTAL", total}, {"DESCONTO", D("0")}});
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", n}, {"FKVENDA", n}, {"ID_PRODUTO", 1}, {"QTD", D("1")}, {"PR_CUSTO", D("2")}, {"TOTAL", total}, {"SITUACAO", "F"}});
        receita[dia.month()] += total;
        custo[dia.month()] += D("2");
        // Receipts exist in December alone, so taxes charged to a wrong month would show in two of
        // them. Each is tied to its day's sale and adds no revenue.
        if (dia.month() == 12) {
            inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", n}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"DATA_EMISSAO", dia}, {"TOTAL", D("5")}, {"FK_VENDA", n}});
            inserir(*c, QStringLiteral("NFCE_DETALHE"), {{"CODIGO", n}, {"FKVENDA", n}, {"ID_PRODUTO", 1}, {"VALOR_ICMS", D("1")}, {"VALOR_PIS_ICMS", D("0")}, {"VALOR_COFINS_ICMS", D("0")}});
        }
    }
    c->commit();
    TDRE d(*c);
    d.Hoje = QDate(2026, 12, 31);
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    EXPECT_EQ(d.Linha(QStringLiteral("RB1"))->Valor, D("806")); // 31 x 10 + (1 + ... + 31)
    EXPECT_EQ(d.Linha(QStringLiteral("CMV1"))->Valor, D("62"));
    EXPECT_EQ(d.Linha(QStringLiteral("DED3A"))->Valor, D("31"));
    // 31 receipts of 5 make 155; a day counted twice would give 32 and 160.
    EXPECT_TRUE(d.Json().contains(QStringLiteral("fiscal:{qNfce:31,vNfce:155,")));
    EXPECT_TRUE(d.Json().contains(QStringLiteral("qualidade:{itens:31,itensSemCusto:0,")));
    d.CalcularEvolucao();
    ASSERT_EQ(d.Evolucao().size(), 12);
    for (int m = 1; m <= 12; ++m) {
        // The normal regime deducts December's receipts' ICMS in December.
        const db::Decimal r = receita[m] - custo[m] - (m == 12 ? D("31") : db::Decimal());
        EXPECT_EQ(d.Evolucao()[m - 1], QStringLiteral("{m:\"2026-%1\",v:%2,r:%3}")
                                           .arg(m, 2, 10, QLatin1Char('0'))
                                           .arg(receita[m].normalized().toString(), r.normalized().toString()));
    }
}

// Work not committed yet is seen by this program's attachment only: the statement must see it.
TEST_F(DRE, UncommittedWorkOfThisProgramIsCounted)
{
    empresa(3);
    movimento();
    for (int i = 0; i < 4; ++i)
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 10 + i}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA_SAIDA", QDate(2026, 12, 1 + 10 * i)},
                                                      {"TOTAL", D("1")}, {"DESCONTO", D("0")}});
    // Guards the premise: movimento() has committed its rows, so without these pending writes the
    // test would prove nothing.
    ASSERT_TRUE(c->sharedHasWrites());
    TDRE d(*c);
    d.Hoje = QDate(2026, 12, 31);
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    EXPECT_EQ(d.Linha(QStringLiteral("RB1"))->Valor, D("314"));
    d.CalcularEvolucao();
    // Four sales of 1 raise both figures by 4: 990 to 994 and -464 to -460.
    EXPECT_EQ(d.Evolucao().last(), QStringLiteral("{m:\"2026-12\",v:994,r:-460}"));
}

// The period and the twelve months read the sales in runs of their codes guessed from the span's
// earliest sale and the table's last code: a sale whose code lies below the guess (an older code
// on a later day) still counts once, with the cost of its items, in its own month.
TEST_F(DRE, ThePeriodAndTwelveMonthsCountASaleWhoseCodeLiesOutsideTheGuessedRuns)
{
    empresa(3);
    inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", 2}, {"RAZAO", "OUTRA"}, {"CNPJ", "98765432000110"}, {"CRT", 3}});
    const struct {
        int codigo, empresa;
        QDate dia;
        const char *total;
    } vendas[] = {{5, 1, QDate(2026, 12, 20), "7"},  {2, 1, QDate(2026, 12, 28), "3"},   {10, 1, QDate(2026, 1, 5), "11"},
                  {20, 1, QDate(2026, 6, 1), "13"}, {30, 2, QDate(2026, 12, 2), "999"}};
    for (const auto &v : vendas)
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", v.codigo}, {"FKEMPRESA", v.empresa}, {"SITUACAO", "F"}, {"DATA_SAIDA", v.dia},
                                                      {"TOTAL", D(v.total)}, {"DESCONTO", D("0")}});
    inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 2}, {"ID_PRODUTO", 1}, {"QTD", D("2")}, {"PR_CUSTO", D("0.5")}, {"TOTAL", D("3")}, {"SITUACAO", "F"}});
    // The consumer receipts too: the period's earliest (code 8) lies above a later one (code 3).
    const struct {
        int codigo;
        QDate dia;
        const char *total, *icms;
    } cupons[] = {{8, QDate(2026, 12, 4), "20", "2"}, {3, QDate(2026, 12, 30), "30", "4"}, {1, QDate(2026, 11, 30), "500", "50"}};
    for (const auto &n : cupons) {
        inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", n.codigo}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"DATA_EMISSAO", n.dia}, {"TOTAL", D(n.total)}, {"FK_VENDA", 0}});
        inserir(*c, QStringLiteral("NFCE_DETALHE"), {{"CODIGO", n.codigo}, {"FKVENDA", n.codigo}, {"ID_PRODUTO", 1}, {"VALOR_ICMS", D(n.icms)}, {"VALOR_PIS_ICMS", D("0")}, {"VALOR_COFINS_ICMS", D("0")}});
    }
    c->commit();
    TDRE d(*c);
    d.Hoje = QDate(2026, 12, 31);
    d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    // December's two sales, 7 + 3; losing code 2 would leave 7 and also drop its cost of 2 x 0.5 =
    // 1.
    EXPECT_EQ(d.Linha(QStringLiteral("RB1"))->Valor, D("10"));
    EXPECT_EQ(d.Linha(QStringLiteral("CMV1"))->Valor, D("1"));
    EXPECT_EQ(d.Linha(QStringLiteral("DED3A"))->Valor, D("6")); // the normal regime: the receipts' ICMS
    EXPECT_TRUE(d.Json().contains(QStringLiteral(",q:2,v:10,cmv:1},{c:1,"))) << d.Json().toStdString();
    EXPECT_TRUE(d.Json().contains(QStringLiteral("fiscal:{qNfce:2,vNfce:50,"))) << d.Json().toStdString();
    d.CalcularEvolucao();
    ASSERT_EQ(d.Evolucao().size(), 12);
    EXPECT_EQ(d.Evolucao()[0], QStringLiteral("{m:\"2026-01\",v:11,r:11}"));
    EXPECT_EQ(d.Evolucao()[5], QStringLiteral("{m:\"2026-06\",v:13,r:13}"));
    // 10 of sales less 1 of cost less 6 of ICMS, 2 + 4, leaves 3. The receipts' own totals do not
    // enter the revenue.
    EXPECT_EQ(d.Evolucao()[11], QStringLiteral("{m:\"2026-12\",v:10,r:3}")); // less the receipts' ICMS (normal regime)
}

// A period and its comparison on one connection share the side connections: the comparison opens
// them, the period reads on them without opening more, and none is left attached once both are
// gone. The figures are those of each computed alone.
TEST_F(DRE, APeriodAndItsComparisonShareTheSideConnectionsAndLeaveNoneBehind)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: every reading runs on the own connection";
    empresa(3);
    movimento();
    // Counts the other user attachments. The monitoring tables keep one snapshot per transaction,
    // so the commit is needed for the next count to see connections opened or closed since.
    const auto outras = [this] {
        const int n = c->scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"
                                               " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION")).toInt();
        c->commit();
        return n;
    };
    const int antes = outras();
    {
        TDRE ant(*c), d(*c);
        // Comes before either computation, so the readers that ant opens are already shared when d
        // needs them.
        d.CompartilharLeitores(ant);
        ant.Hoje = d.Hoje = QDate(2026, 12, 31);
        ant.Calcular(1, QDate(2026, 10, 31), QDate(2026, 11, 30));
        const int abertas = outras() - antes;
        EXPECT_GE(abertas, 1);
        d.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31));
        d.CalcularEvolucao();
        EXPECT_EQ(outras() - antes, abertas);
        EXPECT_EQ(d.Linha(QStringLiteral("RB"))->Valor, D("990"));
        // The comparison's days hold an expense but no revenue. A zero here next to 990 above
        // shows that sharing connections does not mix the results.
        EXPECT_TRUE(ant.Linha(QStringLiteral("RB"))->Valor.isZero());
        EXPECT_EQ(d.Evolucao().size(), 12);
    }
    EXPECT_EQ(outras(), antes);
}

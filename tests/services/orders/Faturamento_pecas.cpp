// Billing the parts and materials of an order as an NF-e draft, and the pending/complete queries.
#include "Apoio.h"
#include "catalogue/DMEstoque.h"

using namespace apoio_os;

// The fixture sets up a company, a customer and three products that can be billed. Each test then
// breaks or changes one of them, so a refusal or an odd value traces back to that change.
class Faturamento : public FixtureOS {
protected:
    // The base SetUp must run first. The statements below only UPDATE company 1 and customer 50,
    // so without those rows they would change nothing and the tests would fail later for unrelated
    // reasons.
    void SetUp() override
    {
        FixtureOS::SetUp();
        // Series 1 with an initial number of 0 makes the first draft number 1. The tests rely on
        // this when they check the message text and the reuse of a number.
        c().execute(QStringLiteral("UPDATE EMPRESA SET NFE_SERIE = '1', N_INICIAL_NFE = 0 WHERE CODIGO = 1"));
        // The CNPJ column also holds an 11-digit CPF, which is enough to pass the document check.
        // With UF at SC the customer gets the in-state CFOP, 5102, and the CFOP test switches it
        // to PR to get the other one.
        c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '529.982.247-25', UF = 'SC', ISENTO = '9' WHERE CODIGO = 50"));
        // The insert runs only for a code that is not there yet, so rows left by the base fixture
        // cause no duplicate. Code 5999 is left out of the list because the rollback test needs a
        // CFOP the table does not know.
        for (int cfop : {5102, 6102, 5933})
            if (conta(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfop}}) == 0)
                inserir(c(), QStringLiteral("CFOP"), {{"CODIGO", cfop}, {"DESCRICAO", "VENDA"}});
        c().commit();
        for (int p : {1, 2, 3})
            produto(p);
        // There is no WHERE, so the update reaches every product and must come after produto() has
        // created them. A product a test creates later does not get these values.
        c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP_EXTERNO = '6102', CSTS = '01', CODBARRA = '7891234567895'"));
        c().commit();
    }
    // Returns one string per line of the note, in ITEM order, so a whole note can be compared with
    // a list. Only field 0 is read, so a caller wanting several columns joins them with || into
    // one expression. One NULL among them makes the whole string NULL.
    QStringList linhas(int nota, const char *colunas)
    {
        QStringList r;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT %1 FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM").arg(QLatin1String(colunas)), {{"N", nota}});
        while (q.next())
            r << q.field(0).asString();
        return r;
    }
    // COALESCE turns an order without a note into 0, so "not linked" can be compared as a plain
    // number.
    int nfeDa(int os) { return conta(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}); }
};

// Each line takes its share of the discount in proportion to its value, and the cents lost in
// rounding land on the last line, so the lines always add up to the discount on the header.
TEST_F(Faturamento, DescontoRepartidoEntreAsLinhas)
{
    struct Caso {
        std::vector<const char *> pecas;
        const char *desconto;
        std::vector<const char *> esperados;
    };
    // In the second case each share of 10.00 over 100.00 rounds to 3.33, which adds up to 9.99.
    // The last line is therefore expected to carry 3.34 and close the sum at 10.00.
    const Caso casos[] = {
        {{"60.00", "40.00"}, "10.00", {"6.00", "4.00"}},
        {{"33.33", "33.33", "33.34"}, "10.00", {"3.33", "3.33", "3.34"}},
    };
    // Each case uses its own order number, because an order that already has a note is refused.
    int os = 100;
    for (const Caso &k : casos) {
        ordem(os, "F", "0");
        c().execute(QStringLiteral("UPDATE OS_MASTER SET VL_DESC_PECAS = :D WHERE CODIGO = :C"), {{"D", QVariant::fromValue(D(k.desconto))}, {"C", os}});
        c().commit();
        for (const char *v : k.pecas)
            item(os, "P", 1, "1", v);
        const auto r = TOSController::FaturarPecasOS(os);
        // This is an ASSERT because the checks below look the note up by r.CodigoNFe, which means
        // nothing after a refusal.
        ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
        QStringList esperados;
        for (const char *e : k.esperados)
            esperados << QString::fromLatin1(e);
        // The shares are compared as text, so the two decimal places count as well: "6" would not
        // match "6.00".
        EXPECT_EQ(linhas(r.CodigoNFe, "DESCONTO"), esperados);
        EXPECT_EQ(dec(QStringLiteral("SELECT DESCONTO FROM NFE_MASTER WHERE CODIGO = :C"), {{"C", r.CodigoNFe}}), D(k.desconto));
        // The parts add up to 100.00 in both cases, so 90 is the total after the discount of
        // 10.00.
        EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL FROM NFE_MASTER WHERE CODIGO = :C"), {{"C", r.CodigoNFe}}), D("90"));
        ++os;
    }
}

// Lines that cannot go on the note are skipped and listed in a warning while the rest is billed.
// The discount shrinks with them instead of falling whole on the lines that remain.
TEST_F(Faturamento, TextoLivreFicaForaComAvisoEDescontoMenor)
{
    ordem(10, "F", "0");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET VL_DESC_PECAS = 10 WHERE CODIGO = 10"));
    c().commit();
    item(10, "P", 1, "1", "50");
    // Product 0 makes this a free-text line. It stays off the note, but its 50 still counts in the
    // base of the discount.
    item(10, "P", 0, "1", "50");
    // This line has a product but quantity 0, so it is the second "- ITEM" in the warning.
    item(10, "M", 2, "0", "5");
    // The service is not a part: it gets no warning line and only sets TemServicos.
    item(10, "S", 3, "1", "80", 70);
    const auto r = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(r.AvisoNaoFaturaveis, QStringLiteral("- ITEM\r\n- ITEM\r\n"));
    EXPECT_TRUE(r.TemServicos);
    EXPECT_EQ(r.ItensFaturados, 1);
    // The parts are worth 50 + 50 = 100 and only 50 is billed, so the line gets 10 x 50 / 100 =
    // 5.00. Adding the service's 80 to the base would give 2.78.
    EXPECT_EQ(linhas(r.CodigoNFe, "DESCONTO"), QStringList{QStringLiteral("5.00")});
    EXPECT_EQ(r.Mensagem, QStringLiteral("NF-e n. %1 serie 1 gerada com 1 item(ns).").arg(r.NumeroNFe));
    EXPECT_EQ(texto(QStringLiteral("SELECT OBSCONTRIBUINTE || '|' || SITUACAO || '|' || MODELO || '|' || CFOP || '|' || FK_VENDEDOR FROM NFE_MASTER")),
              QStringLiteral("FATURAMENTO DA ORDEM DE SERVICO N. 10|1|55|5102|1"));
    // QTD_MOVIDA 0.000 and GERA_ES N mark a line that moved no stock, which is what later keeps a
    // reversal from returning anything. The 01 and the bar code are the values SetUp put on the
    // product.
    EXPECT_EQ(linhas(r.CodigoNFe, "QTD_MOVIDA || '|' || EVENDA || '|' || GERA_ES || '|' || CST_PIS || '|' || COD_BARRA"),
              QStringList{QStringLiteral("0.000|S|N|01|7891234567895")});
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 DESCRICAO FROM OS_EVENTO WHERE FK_OS = 10 AND TIPO = 'FATURAMENTO'")),
              QStringLiteral("NF-e n. %1 serie 1 gerada (aguardando transmissao)").arg(r.NumeroNFe));
}

// The CFOP of a line is chosen in steps: a code already stored on the order's line wins, then the
// product's code for the customer's state, then 5102 when the product offers none.
TEST_F(Faturamento, CfopPorEstadoCongeladoEPadraoECstDoRegime)
{
    c().execute(QStringLiteral("UPDATE PESSOA SET UF = 'PR' WHERE CODIGO = 50"));
    c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP_EXTERNO = NULL WHERE CODIGO = 2"));
    // Product 3 loses both codes, so nothing is left on the product to choose from and its line
    // must come out with 5102.
    c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP_EXTERNO = NULL, CFOP = NULL WHERE CODIGO = 3"));
    c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    c().commit();
    ordem(10, "F", "0");
    item(10, "P", 1, "1", "10");
    // The item's code is kept because this line has the same product, quantity and price as the
    // one before, and the UPDATE below must reach only this one.
    const int congelado = item(10, "P", 1, "1", "10");
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET CFOP = '5933', CST_CSOSN = '102' WHERE CODIGO = :C"), {{"C", congelado}});
    c().commit();
    item(10, "P", 2, "1", "10");
    item(10, "M", 3, "1", "10");
    const auto r = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    // In ITEM order: product 1 takes its outside code, 6102, for a customer in PR; the same
    // product with a stored code keeps 5933; product 2 without an outside code and product 3
    // without any get 5102.
    EXPECT_EQ(linhas(r.CodigoNFe, "CFOP"), QStringList({QStringLiteral("6102"), QStringLiteral("5933"), QStringLiteral("5102"), QStringLiteral("5102")}));
    // With CRT at 1 all four lines carry CSOSN 102 and CST 00, including those with no tax code
    // stored on the order's line.
    EXPECT_EQ(linhas(r.CodigoNFe, "CSOSN || '|' || CST"), QStringList({QStringLiteral("102|00"), QStringLiteral("102|00"), QStringLiteral("102|00"),
                                                                        QStringLiteral("102|00")}));
}

// Every refusal must come back with its own message and leave no note behind.
TEST_F(Faturamento, RecusasAntesDeEscrever)
{
    ordem(10, "A");
    item(10, "P", 1, "1", "10");
    // The last argument makes customer 1, the default consumer, the customer of this order, which
    // is why it counts as unidentified.
    ordem(11, "F", "0", 1, 1);
    item(11, "P", 1, "1", "10");
    ordem(12, "F");
    // Order 12 has one part with quantity 0 and one free-text part, so it has lines but none that
    // can be billed.
    item(12, "P", 1, "0", "10");
    item(12, "P", 0, "1", "10");
    ordem(13, "F");
    item(13, "P", 1, "1", "10");
    struct Caso {
        int os;
        const char *preparo;
        const char *mensagem;
    };
    // The changes made for order 13 are never undone, so the last three rows also show precedence.
    // The wrong company is reported although the document is already bad, and the type is reported
    // although both earlier faults still stand.
    const Caso casos[] = {
        {99, nullptr, "OS nao encontrada."},
        {10, nullptr, "Somente OS CONCLUIDA pode ser faturada."},
        {11, nullptr, "A NF-e exige cliente identificado. Vincule um cliente (diferente do consumidor padrao) a OS antes de faturar."},
        {12, nullptr, "Nenhuma peca/material com produto vinculado para faturar. Itens de texto livre nao entram na NF-e."},
        {13, "UPDATE PESSOA SET CNPJ = '12345678' WHERE CODIGO = 50", "Cliente sem CPF/CNPJ valido no cadastro. Complete o cadastro antes de faturar."},
        {13, "UPDATE OS_MASTER SET FK_EMPRESA = 2 WHERE CODIGO = 13", "A OS pertence a outra empresa. Selecione a empresa da OS antes de faturar."},
        {13, "UPDATE OS_TIPO SET FATURA_NFE = 'N' WHERE CODIGO = 1", "O Tipo desta OS nao fatura NF-e (veja o cadastro de Tipos de OS)."},
    };
    for (const Caso &k : casos) {
        // The change is committed before billing so that it is in force whatever transaction
        // FaturarPecasOS works in.
        if (k.preparo) {
            c().execute(QString::fromLatin1(k.preparo));
            c().commit();
        }
        const auto r = TOSController::FaturarPecasOS(k.os);
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.Mensagem, QString::fromLatin1(k.mensagem));
    }
    // The count has no filter, so it covers all seven attempts at once.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
}

// A failure in the middle of billing must leave no trace: no header, no lines, no link on the
// order and no number used up.
TEST_F(Faturamento, CfopForaDaTabelaDesfazTudoEDevolveONumero)
{
    c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP = '5999' WHERE CODIGO = 1"));
    c().commit();
    ordem(10, "F");
    item(10, "P", 1, "1", "10");
    const auto r = TOSController::FaturarPecasOS(10);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, QStringLiteral("Falha ao gerar a NF-e da OS: CFOP 5999 nao cadastrado na tabela de CFOP (menu Fiscal > Tabelas Fiscais > CFOP). "
                                         "Cadastre-o e fature novamente."));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")), 0);
    // The link matters as much as the rows. An order still pointing at a note would be refused as
    // already billed on the next attempt.
    EXPECT_EQ(nfeDa(10), 0);
    // The number went back: the next draft takes it again.
    c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP = '5102' WHERE CODIGO = 1"));
    c().commit();
    const auto r2 = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r2.Sucesso) << r2.Mensagem.toStdString();
    // Numbering starts from 0, so the first draft that succeeds gets 1. Had the failed attempt
    // kept its number, this would read 2.
    EXPECT_EQ(r2.NumeroNFe, 1);
}

// The link to a note blocks a second billing until LiberarNFeDaOS removes it. The released note
// keeps its number, so the new draft has to take a higher one.
TEST_F(Faturamento, FaturarDuasVezesRecusaELiberarFaturaDeNovoComNovoNumero)
{
    ordem(10, "F");
    item(10, "P", 1, "1", "10");
    const auto r = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    const auto r2 = TOSController::FaturarPecasOS(10);
    EXPECT_FALSE(r2.Sucesso);
    EXPECT_EQ(r2.Mensagem, QStringLiteral("Esta OS ja possui NF-e gerada (codigo %1). Consulte a tela de NF-e.").arg(r.CodigoNFe));
    c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3' WHERE CODIGO = :C"), {{"C", r.CodigoNFe}});
    c().commit();
    TOSController::LiberarNFeDaOS(10, QStringLiteral("CANCELADA"));
    // Billing already logged an event for this order, so the newest one is picked by descending
    // code. Its text repeats the reason passed to LiberarNFeDaOS.
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 DESCRICAO FROM OS_EVENTO WHERE FK_OS = 10 ORDER BY CODIGO DESC")),
              QStringLiteral("NF-e %1 (CANCELADA) desvinculada - OS liberada para refaturamento").arg(r.NumeroNFe));
    const auto r3 = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r3.Sucesso) << r3.Mensagem.toStdString();
    EXPECT_GT(r3.NumeroNFe, r.NumeroNFe);
}

// Pending and complete depend on both the state of the parts' NF-e and the NFS-e of each service.
// The test first keeps the services billed and varies the note, then keeps the note good and
// varies the services.
TEST_F(Faturamento, PendenteECompletoPorSituacaoDaNotaEDasNFSe)
{
    ordem(10, "F");
    item(10, "P", 1, "1", "10");
    const int serv = item(10, "S", 3, "1", "50", 70);
    int nfe = 0, numero = 0;
    // "X" means that the order has no note at all, which differs from the "0" expected at the end
    // for a link whose note is gone.
    EXPECT_EQ(TOSController::SituacaoNFeDaOS(10, nfe, numero), QStringLiteral("X"));
    // Parts only: the services are billed, the note's state decides.
    inserir(c(), QStringLiteral("NFSE_MASTER"), {{"CODIGO", 1}, {"FK_OS", 10}, {"SITUACAO", "2"}});
    // FK_OS_DETALHE ties the invoice to the service line itself, and that is how the line counts
    // as billed.
    inserir(c(), QStringLiteral("NFSE_DETALHE"), {{"CODIGO", 1}, {"FK_NFSE", 1}, {"FK_OS_DETALHE", serv}});
    inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 500}, {"NUMERO", 77}, {"SITUACAO", "1"}});
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = 500 WHERE CODIGO = 10"));
    c().commit();
    struct Caso {
        const char *situacao;
        bool pendente, completo;
    };
    // Only states 2 and 7 complete the billing. State 4 is neither pending nor complete, so the
    // two queries are not opposites and one must not be replaced by the negation of the other.
    const Caso casos[] = {{"0", true, false}, {"1", true, false}, {"2", false, true}, {"3", true, false}, {"4", false, false},
                          {"5", true, false}, {"6", true, false}, {"7", false, true}};
    for (const Caso &k : casos) {
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = :S WHERE CODIGO = 500"), {{"S", QString::fromLatin1(k.situacao)}});
        c().commit();
        EXPECT_EQ(TOSController::FaturamentoPendente(10), k.pendente) << k.situacao;
        EXPECT_EQ(TOSController::FaturamentoCompleto(10), k.completo) << k.situacao;
    }
    // The loop leaves the note at 7, a complete state, so the checks that follow depend on the
    // services alone.
    EXPECT_EQ(TOSController::SituacaoNFeDaOS(10, nfe, numero), QStringLiteral("7"));
    EXPECT_EQ(nfe, 500);
    EXPECT_EQ(numero, 77);
    // The service's invoice in error or cancelled: the service is pending again.
    for (const char *s : {"3", "4"}) {
        c().execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = :S"), {{"S", QString::fromLatin1(s)}});
        c().commit();
        EXPECT_TRUE(TOSController::FaturamentoPendente(10)) << s;
        EXPECT_FALSE(TOSController::FaturamentoCompleto(10)) << s;
    }
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '1'"));
    c().commit();
    EXPECT_FALSE(TOSController::FaturamentoPendente(10));
    // A type that bills only NF-e ignores the services.
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '4'"));
    c().execute(QStringLiteral("UPDATE OS_TIPO SET FATURA_NFSE = 'N' WHERE CODIGO = 1"));
    c().commit();
    // The service's invoice is at 4, which made the order pending a moment ago. With FATURA_NFSE
    // at N it no longer counts and the note at 7 decides alone.
    EXPECT_FALSE(TOSController::FaturamentoPendente(10));
    EXPECT_TRUE(TOSController::FaturamentoCompleto(10));
    // A deleted note reads "0".
    c().execute(QStringLiteral("DELETE FROM NFE_MASTER WHERE CODIGO = 500"));
    c().commit();
    EXPECT_EQ(TOSController::SituacaoNFeDaOS(10, nfe, numero), QStringLiteral("0"));
    // The number must be written back as 0 and not keep the 77 from the earlier call.
    EXPECT_EQ(numero, 0);
    EXPECT_TRUE(TOSController::FaturamentoPendente(10));
}

TEST_F(Faturamento, ApagarORascunhoOuUmaNotaDesvinculadaNaoDevolveEstoque)
{
    // The parts left stock at the conclusion; the draft moved nothing and gives nothing back.
    c().execute(QStringLiteral("UPDATE EMPRESA SET BAIXAR_ESTOQUE_NFE = 'S'"));
    c().commit();
    ordem(10, "A");
    item(10, "P", 1, "3", "30");
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false).Sucesso);
    // The conclusion has already taken the 3 units out, so 7 is the level that must hold through
    // every later step.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("7"));
    const auto r = TOSController::FaturarPecasOS(10);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    TDMEstoque estoque(*dados);
    // The reversal runs on the draft's own lines. If they carried the 3 units as moved, the stock
    // would go back up to 10.
    estoque.EstornarItensNFe(estoque.ItensNFeParaEstorno(r.CodigoNFe), QStringLiteral("S"), 0);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("7"));
    TOSController::LiberarNFeDaOS(10, QStringLiteral("DENEGADA"));
    // The second pass repeats the reversal once the note is no longer linked to the order, since
    // losing the link must not make its lines return stock either.
    estoque.EstornarItensNFe(estoque.ItensNFeParaEstorno(r.CodigoNFe), QStringLiteral("S"), 0);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("7"));
}

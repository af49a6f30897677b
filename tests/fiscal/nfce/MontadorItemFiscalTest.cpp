/*
 * Checks how a sale line becomes the fiscal item of an NFC-e, an NF-e or a SAT coupon, using a
 * migrated database that is seeded once for the suite. A test takes a default entry, changes the
 * fields it is about, runs it through the builder with an emission context and compares the item,
 * the side results and the running totals. Many of the items are also put in a whole document,
 * signed and checked against the schema. Database, signer and log file are shared, so the tests
 * alter just their own entry, context and totals.
 */
#include "fiscal/nfce/MontadorItemFiscal.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/GeradorNFe.h"
#include "platform/db/DataSet.h"
#include "dfe/Serializador.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <limits>
#include <gtest/gtest.h>

using namespace fiscal;
using db::Decimal;

namespace {

// Amounts are written as text so that a value such as 10.005 is exact. From a double it would
// already be slightly off, and the rounding cases below would prove nothing.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }

// Products of the fixture, by code.
enum : int {
    // The numbers are the keys written to PRODUTO and are also relied on as plain digits: the lots
    // refer to products 1 and 2, and the expected messages contain texts such as "4 - ITEM 4".
    // Renumbering breaks those.
    pAgua = 1, pGasolina61 = 2, pGLP = 3, pDiesel02 = 4, pReduzido200 = 5, pDiferido510 = 6, pMono620 = 7,
    pRegular = 8, pBeneficio = 9, pServico = 10, pClasseInvalida = 11, pDiesel15 = 12, pDiesel53 = 13
};

// The static members live for the whole suite, which spares a migration for each test. The price
// is that a test changing a product, a rate or a lot would change the results of those that run
// after it.
class MontadorItemFiscalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before anything else so that the messages of the builder go to the folder that log()
        // reads later.
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("item_fiscal")));
        banco_ = new teste::Banco(teste::BancoMigrado(QStringLiteral("item_fiscal")));
        dados_ = new TDados();
        dados_->Conexao.open(banco_->params());
        db::Connection &c = dados_->Conexao;
        // Adds a product with neutral defaults plus the columns a case needs. extras and valores
        // are pasted into the statement as they are, so they must list the same number of entries
        // in the same order, and text values must bring their own quotes.
        auto produto = [&](int codigo, const QString &descricao, const QString &extras, const QString &valores) {
            c.execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                     "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, ALIQ_PIS, "
                                     "ALIQ_COF, GRUPO, DT_CADASTRO%1) VALUES (%2, 1, '%3', 'UN', '22011000', 'PRODUTO', "
                                     "'S', 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, CURRENT_DATE%4)")
                          .arg(extras.isEmpty() ? QString() : QStringLiteral(", ") + extras)
                          .arg(codigo)
                          .arg(descricao, valores.isEmpty() ? QString() : QStringLiteral(", ") + valores));
        };
        produto(pAgua, QStringLiteral("AGUA MINERAL"), QStringLiteral("ORIGEM, MEDIDAS"), QStringLiteral("0, '500ML'"));
        // The CST is registered with a dot, as 0.61, and must still be read as origin 0 and CST
        // 61.
        produto(pGasolina61, QStringLiteral("GASOLINA C"), QStringLiteral("COMBUSTIVEL, ANP, CSTICMS, ADREMICMSRET, ORIGEM"),
                QStringLiteral("'S', '320102001', '0.61', 1.47, 0"));
        // The registered rate is 0, yet the item is expected to come out with 1.2571 per unit, so
        // this product covers the case where the rate does not come from the register.
        produto(pGLP, QStringLiteral("GAS P13"), QStringLiteral("COMBUSTIVEL, ANP, CSTICMS, ADREMICMSRET, GLP, GNN, GNI, PESO_LIQ"),
                QStringLiteral("'S', '210203001', '060', 0, 100, 0, 0, 13"));
        // The three diesels share ANP code and rate and differ in the CST: own tax (02), with
        // retention (15) and deferred (53). The last one also defers 40 percent.
        produto(pDiesel02, QStringLiteral("DIESEL S10"), QStringLiteral("COMBUSTIVEL, ANP, CSTICMS, ADREMICMSRET"),
                QStringLiteral("'S', '820101034', '002', 1.12"));
        produto(pDiesel15, QStringLiteral("DIESEL S500"), QStringLiteral("COMBUSTIVEL, ANP, CSTICMS, ADREMICMSRET"),
                QStringLiteral("'S', '820101034', '015', 1.12"));
        produto(pDiesel53, QStringLiteral("DIESEL B"), QStringLiteral("COMBUSTIVEL, ANP, CSTICMS, ADREMICMSRET, PERC_DIF_MONO"),
                QStringLiteral("'S', '820101034', '053', 1.12, 40"));
        produto(pReduzido200, QStringLiteral("ARROZ"), QStringLiteral("CCLASSTRIB, CST_IBS_CBS"), QStringLiteral("'200003', '200'"));
        produto(pDiferido510, QStringLiteral("INSUMO"), QStringLiteral("CCLASSTRIB, CST_IBS_CBS, DIF_IBS_PERC"),
                QStringLiteral("'510001', '510', 0"));
        produto(pMono620, QStringLiteral("ETANOL"), QStringLiteral("CCLASSTRIB, CST_IBS_CBS, QTD_BC_MONO, AD_REM_IBS_UF, AD_REM_IBS_MUN, AD_REM_CBS"),
                QStringLiteral("'620001', '620', 2, 0.1, 0.05, 0.3"));
        produto(pRegular, QStringLiteral("REGULAR"), QStringLiteral("CCLASSTRIB, CST_IBS_CBS"), QStringLiteral("'000099', '000'"));
        produto(pBeneficio, QStringLiteral("CESTA"), QStringLiteral("COD_BENEFICIO, MOTIVO_DESONERACAO"), QStringLiteral("'SP123456', 9"));
        produto(pServico, QStringLiteral("INSTALACAO"), QStringLiteral("SERVICO"), QStringLiteral("'S'"));
        // The CST here is not a number. The item is expected to fall back to CST 000 while keeping
        // the registered class.
        produto(pClasseInvalida, QStringLiteral("OUTRO"), QStringLiteral("CCLASSTRIB, CST_IBS_CBS"), QStringLiteral("'999999', 'ABC'"));
        // The 60 percent reduction comes from this table and not from the product, so the reduced
        // item needs both rows.
        c.execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, CST_IBSCBS, PREDIBS, PREDCBS, IND_GTRIB_REGULAR) "
                                 "VALUES ('200003', '200', 60, 60, 0)"));
        c.execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, CST_IBSCBS, IND_GMONO_RET) VALUES ('620001', '620', 0)"));
        // The flag set to 1 is what makes the item carry the regular taxation group; the class of
        // the reduced product has it at 0.
        c.execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, CST_IBSCBS, IND_GTRIB_REGULAR) VALUES ('000099', '000', 1)"));
        // The lot number has blanks around it and 23 characters inside, to show that it is trimmed
        // and then cut to 20.
        c.execute(QStringLiteral("INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, NUMERO_LOTE, DT_FABRICACAO, DT_VALIDADE) "
                                 "VALUES (1, 1, '  L-2026-ABCDEFGHIJKLMNOP ', '2026-01-10', '2027-01-10')"));
        // Belongs to the petrol, so a water item that names this lot must go out without lot data.
        c.execute(QStringLiteral("INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, NUMERO_LOTE) VALUES (2, 2, 'OUTRO')"));
        // Whatever row exists for SP is removed first, so that the rates of 18 inside the state
        // and 12 to MG are the ones found.
        c.execute(QStringLiteral("DELETE FROM TABELA_ICMS WHERE ORIGEM = 'SP'"));
        c.execute(QStringLiteral("INSERT INTO TABELA_ICMS (ORIGEM, SP, MG) VALUES ('SP', 18, 12)"));
        c.commit();

        // The schema folder has to be known before falhasDoLeiaute generates a document, since
        // that is where the layout check happens.
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        assinador_ = new dfe::Assinador(dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation: dados_ holds a connection to the database
        // that banco_ owns.
        delete assinador_;
        delete dados_;
        delete banco_;
    }

    // Fills an entry that builds without complaint. Value, price and total all receive the same
    // amount, even with a quantity of 2, so a test that looks at the unit price sets Preco itself.
    // Both CST and CSOSN are filled so that the regime in the context can choose either one.
    static TItemFiscalEntrada entrada(int produto, const char *valor = "20.00", const char *qtd = "2")
    {
        TItemFiscalEntrada e;
        // Must come first, because it resets the entry and would wipe fields set before it.
        InicializarItemFiscal(e);
        e.Item = 1;
        e.IdProduto = produto;
        e.Descricao = QStringLiteral("ITEM %1").arg(produto);
        e.CodBarra = QStringLiteral("SEM GTIN");
        // Given with dots on purpose, as is the CFOP; the builder has to write bare digits.
        e.NCM = QStringLiteral("2201.10.00");
        e.CFOP = QStringLiteral("5.102");
        e.Unidade = QStringLiteral("UN");
        e.Qtd = D(qtd);
        e.ValorItem = D(valor);
        e.Preco = D(valor);
        e.TotalItem = D(valor);
        e.CST = QStringLiteral("000");
        e.CSOSN = QStringLiteral("102");
        e.CST_PIS = QStringLiteral("49");
        e.CST_COFINS = QStringLiteral("49");
        return e;
    }
    // By default an NFC-e of a company with CRT 1, with the three states equal so that the sale is
    // internal. Tests that need the CST instead of the CSOSN pass CRT 3.
    static TContextoEmissao contexto(TModeloItem modelo = TModeloItem::miNFCe65, int crt = 1)
    {
        TContextoEmissao c;
        c.Modelo = modelo;
        c.Dados = dados_;
        c.CRT = crt;
        c.UFEmitente = c.UFDestino = c.UFClienteST = QStringLiteral("SP");
        // The rates are text and may use a comma or a dot. They mean 0.1 and 0.9 percent, so an
        // item of 100.00 gives 0.10 and 0.90.
        c.AliqIBSTexto = QStringLiteral("0,1");
        c.AliqCBSTexto = QStringLiteral("0.9");
        c.AnoEmissao = 2026;
        return c;
    }
    // Builds one item. Totals passed by the caller go on accumulating from call to call, while
    // without them a local set is used and dropped, so a test that checks sums must hand in its
    // own.
    static dfe::Item monta(const TItemFiscalEntrada &e, const TContextoEmissao &c, TTotaisFiscais *totais = nullptr,
                           TItemFiscalSaida *saida = nullptr)
    {
        dfe::Item det;
        TTotaisFiscais t;
        TItemFiscalSaida s;
        MontarItemFiscal(det, e, c, saida ? *saida : s, totais ? *totais : t);
        return det;
    }
    // The item inside a whole document, written, signed and checked against the layout.
    static QString falhasDoLeiaute(const dfe::Item &det, TModeloItem modelo)
    {
        // Returns an empty text when the document passes and the failures otherwise, so a test can
        // show them as its message. The sample document supplies everything outside the item, and
        // its header is adapted when the model is 55.
        dfe::Documento d = fakes::amostraNFCe(1);
        if (modelo == TModeloItem::miNFe55) {
            d.ide.mod = dfe::Modelo::NFe;
            d.ide.tpImp = 1;
            d.ide.indPres = 1;
        }
        // The item replaces the whole list, so a reported failure is about it or about the fixed
        // sample around it.
        d.det = {det};
        try {
            dfe::geraNFe(d, *assinador_, dfe::Csc{1, QStringLiteral("123456789012345678901234567890123456")});
        } catch (const dfe::ErroSchema &e) {
            QString r;
            for (const auto &f : e.falhas())
                r += f.texto() + u'\n';
            return r;
        } catch (const std::exception &e) {
            // Errors other than schema failures are returned as text too; otherwise an item that
            // could not be generated at all would end the test with a stray exception instead of a
            // readable message.
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    static QString log()
    {
        QFile f(TLog::Caminho(QStringLiteral("Fiscal")));
        // An unreadable log gives an empty text, which makes the checks that look for a message
        // fail.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static teste::Banco *banco_;
    static TDados *dados_;
    static dfe::Assinador *assinador_;
};
teste::Banco *MontadorItemFiscalTest::banco_ = nullptr;
TDados *MontadorItemFiscalTest::dados_ = nullptr;
dfe::Assinador *MontadorItemFiscalTest::assinador_ = nullptr;

TEST_F(MontadorItemFiscalTest, ProductGroupAndRounding)
{
    struct Caso {
        const char *valor, *qtd, *preco, *vProd, *vUnCom;
    };
    // The unit price is the value already rounded, divided by the quantity. In the first row
    // 10.005 becomes 10.01, and with quantity 1 the unit price is 10.0100 rather than 10.0050. In
    // the third, 10.00 over 3 gives 3.3333 although the price says 3.33.
    const Caso casos[] = {
        {"10.005", "1", "10.005", "10.01", "10.0100"},   // money halves go away from zero
        {"1.00", "32", "0.03", "1.00", "0.0313"},        // 0.03125 -> away
        {"10.00", "3", "3.33", "10.00", "3.3333"},
        {"-5.00", "1", "-5.00", "0.00", "0.0000"},       // never negative
        {"7.50", "0", "2.34565", "7.50", "2.3457"},      // no quantity: the price, rounded away
    };
    for (const Caso &c : casos) {
        TItemFiscalEntrada e = entrada(pAgua, c.valor, c.qtd);
        e.Preco = D(c.preco);
        const dfe::Item det = monta(e, contexto());
        EXPECT_EQ(det.prod.vProd, D(c.vProd)) << c.valor;
        // Compared as text with four places, so that the number of decimals is checked along with
        // the value.
        EXPECT_EQ(det.prod.vUnCom.toString(4), QLatin1String(c.vUnCom)) << c.valor;
        EXPECT_EQ(det.prod.vUnTrib, det.prod.vUnCom);
    }

    TItemFiscalEntrada e = entrada(pAgua);
    e.FkLote = 1;
    e.CEST = QStringLiteral("03.001.00");
    const dfe::Item det = monta(e, contexto());
    EXPECT_EQ(det.prod.cProd, QStringLiteral("1"));
    EXPECT_EQ(det.prod.xProd, QStringLiteral("ITEM 1 - 500ML")); // the product's measures when there is no variant
    EXPECT_EQ(det.prod.NCM, QStringLiteral("22011000"));
    EXPECT_EQ(det.prod.CFOP, QStringLiteral("5102"));
    EXPECT_EQ(det.prod.CEST, QStringLiteral("0300100"));
    ASSERT_EQ(det.prod.rastro.size(), 1u);
    // The registered number without its blanks, cut after 20 characters: the 7 of the prefix and
    // the letters A to M.
    EXPECT_EQ(det.prod.rastro[0].nLote, QStringLiteral("L-2026-ABCDEFGHIJKLM"));
    // The lot takes the quantity of the item, 2 from the default entry.
    EXPECT_EQ(det.prod.rastro[0].qLote, D("2"));
    EXPECT_EQ(det.prod.rastro[0].dVal, QDate(2027, 1, 10));
    EXPECT_FALSE(det.prod.vDesc.has_value()) << "a discount of 0 is not written";
}

TEST_F(MontadorItemFiscalTest, GtinByModel)
{
    struct Caso {
        TModeloItem modelo;
        bool informar;
        const char *barra, *cEAN;
    };
    // The receipt fills a short code with zeros on the left, so 789123 becomes a text of 13
    // digits, while the invoice writes SEM GTIN for the same code. 777 is not filled even on the
    // receipt. With the option off no code goes out, whatever the model.
    const Caso casos[] = {
        {TModeloItem::miNFCe65, true, "789123", "0000000789123"},
        {TModeloItem::miNFe55, true, "789123", "SEM GTIN"},
        {TModeloItem::miNFe55, true, "7891000315507", "7891000315507"},
        {TModeloItem::miNFe55, false, "7891000315507", "SEM GTIN"},
        {TModeloItem::miNFCe65, false, "789123", "SEM GTIN"},
        {TModeloItem::miNFCe65, true, "777", "SEM GTIN"},
    };
    for (const Caso &c : casos) {
        TItemFiscalEntrada e = entrada(pAgua);
        e.CodBarra = QLatin1String(c.barra);
        TContextoEmissao ctx = contexto(c.modelo);
        ctx.InformarGTIN = c.informar;
        const dfe::Item det = monta(e, ctx);
        EXPECT_EQ(det.prod.cEAN, QLatin1String(c.cEAN)) << c.barra;
        // Both barcode fields must agree, since the item is sold and taxed in the same unit here.
        EXPECT_EQ(det.prod.cEANTrib, det.prod.cEAN);
    }
}

TEST_F(MontadorItemFiscalTest, RefusalsAndWarnings)
{
    TItemFiscalEntrada e = entrada(pAgua);
    e.Desconto = D("-1.5");
    // FAIL leaves the test when nothing is raised. The message is compared in full because it
    // tells the user where to correct the data, with the value in Brazilian format.
    try {
        monta(e, contexto());
        FAIL();
    } catch (const std::runtime_error &x) {
        EXPECT_EQ(QString::fromUtf8(x.what()),
                  QStringLiteral("O campo vDesc (Desconto) do item ficou NEGATIVO (-1,50) e documento fiscal nao aceita "
                                 "valor negativo.\r\n\r\nConfira o desconto, o acrescimo e a tabela de preco desta venda "
                                 "antes de emitir."));
    }
    EXPECT_TRUE(log().contains(QLatin1String("valor negativo barrado antes do XML")));
    // The log line names the field, the amount and the product, which the message shown to the
    // user does not all contain.
    EXPECT_TRUE(log().contains(QLatin1String("vDesc (Desconto) do item = -1,50, produto 1")));

    e = entrada(pAgua);
    e.CST = QStringLiteral("0.99");
    try {
        // CRT 3 is needed because that is the regime whose items carry the CST. The code is valid
        // in form, origin 0 plus 99, but 99 is not an ICMS situation.
        monta(e, contexto(TModeloItem::miNFCe65, 3));
        FAIL();
    } catch (const std::runtime_error &x) {
        EXPECT_EQ(QString::fromUtf8(x.what()),
                  QStringLiteral("CST do ICMS \"0.99\" invalido no produto \"1 - ITEM 1\".\r\nCorrija em Estoque > Produtos "
                                 "> aba Tributario > ICMS. O CST tem origem + tributacao (ex.: 000 = origem 0, CST 00)."));
    }

    try {
        // The entry says CST 000 but the product is registered with 002. For fuel the register
        // decides, so the refusal is about CST 02.
        monta(entrada(pDiesel02), contexto());
        FAIL();
    } catch (const std::runtime_error &x) {
        EXPECT_EQ(QString::fromUtf8(x.what()),
                  QStringLiteral("NFC-e nao aceita o CST 02 (ICMS monofasico proprio, com retencao ou diferido) do produto "
                                 "\"4 - ITEM 4\". A NT 2023.001 (regra N12-30) so permite o CST 61 na NFC-e: emita NF-e "
                                 "(modelo 55) ou corrija o CST em Estoque > Produtos > aba Tributario."));
    }

    e = entrada(pAgua);
    e.FkLote = 2; // a lot of the petrol
    // A lot of another product does not stop the sale: the item is built without lot data, and the
    // log keeps the product and the lot.
    EXPECT_TRUE(monta(e, contexto()).prod.rastro.empty());
    EXPECT_TRUE(log().contains(QLatin1String("rastro nao emitido: o lote nao e deste produto")));
    EXPECT_TRUE(log().contains(QLatin1String("produto 1, lote 2")));

    e = entrada(pServico);
    e.NCM.clear();
    // For a service an empty NCM becomes 00 and is logged instead of being refused.
    EXPECT_EQ(monta(e, contexto()).prod.NCM, QStringLiteral("00"));
    EXPECT_TRUE(log().contains(QLatin1String("NCM vazio de item marcado como servico saiu como 00")));
}

TEST_F(MontadorItemFiscalTest, FuelAndMonophasicIcms)
{
    // Shared by the petrol and the gas below, so that the totals can be checked as the sum of
    // both.
    TTotaisFiscais t;
    TItemFiscalSaida s;
    dfe::Item det = monta(entrada(pGasolina61, "60.00", "10.5"), contexto(), &t, &s);
    EXPECT_TRUE(s.Combustivel && s.CombMono);
    EXPECT_EQ(s.CSTComb, QStringLiteral("61"));
    EXPECT_EQ(det.imposto.icms.CST, QStringLiteral("61"));
    EXPECT_TRUE(det.imposto.icms.CSOSN.isEmpty());
    EXPECT_EQ(det.imposto.icms.qBCMonoRet, D("10.5"));
    // This tax rounds halves to the even cent, unlike the product value, where they go away from
    // zero. Here both would give 15.44, as the 3 is odd.
    EXPECT_EQ(*det.imposto.icms.vICMSMonoRet, D("15.44")); // 1.47 x 10.5 = 15.435, to even
    EXPECT_EQ(det.prod.uTrib, QStringLiteral("L"));          // from the fuel table
    ASSERT_TRUE(det.prod.comb.has_value());
    EXPECT_EQ(det.prod.comb->cProdANP, QStringLiteral("320102001"));
    EXPECT_EQ(det.prod.comb->descANP, QStringLiteral("GASOLINA C"));
    EXPECT_TRUE(det.infAdProd.contains(QLatin1String("ICMS retido anteriormente: 15,44")));
    EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFCe65).isEmpty()) << falhasDoLeiaute(det, TModeloItem::miNFCe65).toStdString();

    det = monta(entrada(pGLP, "110.00", "13"), contexto(), &t, &s);
    EXPECT_EQ(det.prod.comb->descANP, QStringLiteral("GLP"));
    EXPECT_EQ(*det.imposto.icms.adRemICMSRet, D("1.2571"));
    EXPECT_EQ(*det.imposto.icms.vICMSMonoRet, D("16.34")); // 1.2571 x 13 = 16.3423
    EXPECT_EQ(det.prod.uTrib, QStringLiteral("KG"));
    // 10.5 of petrol plus 13 of gas.
    EXPECT_EQ(t.QBCMonoRet, D("23.5"));
    // The sum of the two amounts already rounded, 15.44 and 16.34, so the total matches what the
    // items show.
    EXPECT_EQ(t.VICMSMonoRet, D("31.78"));
    EXPECT_EQ(t.QTribComb, D("23.5"));
    EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFCe65).isEmpty()) << falhasDoLeiaute(det, TModeloItem::miNFCe65).toStdString();

    // the invoice takes the own, retained and deferred monophasic ICMS
    for (int p : {pDiesel02, pDiesel15, pDiesel53}) {
        // New for each diesel, so that the total equals the single item.
        TTotaisFiscais tn;
        det = monta(entrada(p, "100.00", "20"), contexto(TModeloItem::miNFe55, 3), &tn, &s);
        EXPECT_EQ(det.imposto.icms.qBCMono, D("20")) << p;
        EXPECT_EQ(tn.QBCMono, D("20"));
        EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFe55).isEmpty()) << p << falhasDoLeiaute(det, TModeloItem::miNFe55).toStdString();
        if (p == pDiesel53) {
            // 1.12 x 20 gives 22.40; the 40 percent deferred is 8.96, and 13.44 remains. The
            // document total takes the remainder, not the full amount.
            EXPECT_EQ(*det.imposto.icms.vICMSMonoOp, D("22.40"));
            EXPECT_EQ(*det.imposto.icms.vICMSMonoDif, D("8.96"));
            EXPECT_EQ(*det.imposto.icms.vICMSMono, D("13.44"));
            EXPECT_EQ(tn.VICMSMono, D("13.44"));
        }
        // With CST 15 the same 22.40 is counted as retained tax, in a total of its own.
        if (p == pDiesel15)
            EXPECT_EQ(tn.VICMSMonoReten, D("22.40"));
    }
}

// Every ICMS situation of both regimes and both models passes the layout.
TEST_F(MontadorItemFiscalTest, IcmsGroupsPassTheLayout)
{
    struct Caso {
        TModeloItem modelo;
        int crt;
        const char *cst, *csosn;
    };
    std::vector<Caso> casos;
    // CRT 3 makes the builder use the CST, so the CSOSN is left empty in these cases.
    for (const char *cst : {"000", "010", "020", "030", "040", "041", "050", "051", "060", "070", "090"}) {
        casos.push_back({TModeloItem::miNFe55, 3, cst, ""});
        casos.push_back({TModeloItem::miNFCe65, 3, cst, ""});
    }
    // The invoice runs with CRT 1 and the receipt with CRT 4, so both regimes that use the CSOSN
    // are covered. The empty code and 999 are there to go through the replacement by 102.
    for (const char *csosn : {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900", "", "999"}) {
        casos.push_back({TModeloItem::miNFe55, 1, "", csosn});
        casos.push_back({TModeloItem::miNFCe65, 4, "", csosn});
    }
    for (const Caso &c : casos) {
        TItemFiscalEntrada e = entrada(pAgua, "100.00", "1");
        e.CST = QLatin1String(c.cst);
        e.CSOSN = QLatin1String(c.csosn);
        // One set of amounts serves the whole table. The builder must choose the fields that
        // belong to the group and leave the others out, or the schema check fails.
        e.BaseICMS = D("100"), e.AliqICMS = D("18"), e.ValorICMS = D("18");
        e.ReducaoBase = D("10");
        e.PIcmsDeferido = D("33.33");
        // An empty code is found in any text, so without the test of the first character the cases
        // with no CST or no CSOSN would be treated as tax substitution.
        const bool st = QByteArray("010 030 070 090").contains(c.cst) && c.cst[0] ||
                        QByteArray("201 202 203 900").contains(c.csosn) && c.csosn[0];
        // 060 and 500 need the same values, because there the tax was withheld earlier and its
        // base and amount have to be written.
        if (st || QByteArray("060").contains(c.cst) && c.cst[0] || QByteArray("500") == c.csosn) {
            e.BaseICMSST = D("140"), e.ValorICMSST = D("7.2"), e.MVA = D("40"), e.MVAInformado = true;
            e.PstRet = D("18"), e.VIcmsSubstituto = D("18");
        }
        const dfe::Item det = monta(e, contexto(c.modelo, c.crt));
        const QString f = falhasDoLeiaute(det, c.modelo);
        EXPECT_TRUE(f.isEmpty()) << "model " << int(c.modelo) << " CST " << c.cst << " CSOSN " << c.csosn << ": "
                                 << f.toStdString();
    }

    TItemFiscalSaida s;
    TItemFiscalEntrada e = entrada(pAgua);
    e.CST = QStringLiteral("020");
    monta(e, contexto(TModeloItem::miNFCe65, 3), nullptr, &s);
    // The notice for CST 20 comes back in the side result and not in the item, so the caller has
    // to pass one to get it.
    EXPECT_TRUE(s.MsgCST20.startsWith(QLatin1String("Credito presumido na base de calculo do icms 77,5%")));
    // the CSOSN that is not one becomes 102
    e.CSOSN = QStringLiteral("999");
    EXPECT_EQ(monta(e, contexto()).imposto.icms.CSOSN, QStringLiteral("102"));
}

TEST_F(MontadorItemFiscalTest, InvoiceTaxes)
{
    // the product's own PIS/COFINS code stays; only an empty or unknown one falls back by the value
    struct Caso {
        const char *cst, *valor, *esperado;
    };
    // The fallback gives 01 when there is a value and 07 when there is none. A lone 5 is not read
    // as 05: it counts as unknown and, having a value of 1, becomes 01. A known code stays even
    // when the amount is 0.
    const Caso casos[] = {{"04", "0", "04"}, {"06", "0", "06"}, {"49", "1.65", "49"}, {"01", "1.65", "01"},
                          {"", "1.65", "01"},  {"", "0", "07"},   {"XX", "0", "07"},   {"5", "1", "01"}};
    for (const Caso &c : casos) {
        TItemFiscalEntrada e = entrada(pAgua, "100.00", "1");
        e.CST_PIS = e.CST_COFINS = QLatin1String(c.cst);
        e.ValorPIS = e.ValorCOFINS = D(c.valor);
        e.BasePIS = e.BaseCOFINS = D("100");
        e.AliqPIS = e.AliqCOFINS = D("1.65");
        const dfe::Item det = monta(e, contexto(TModeloItem::miNFe55, 3));
        EXPECT_EQ(det.imposto.pis.CST, QLatin1String(c.esperado)) << c.cst;
        EXPECT_EQ(det.imposto.cofins.CST, QLatin1String(c.esperado)) << c.cst;
        EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFe55).isEmpty()) << c.cst;
    }

    // A sale from SP to a buyer in MG who is not a taxpayer, which is the case where the group for
    // the destination state's share is expected.
    TItemFiscalEntrada e = entrada(pAgua, "100.00", "1");
    e.CFOP = QStringLiteral("6102");
    e.TribFed = D("10"), e.TribEst = D("5.5");
    e.CST_IPI = QStringLiteral("50");
    e.AliqIPI = D("5"), e.BaseIPI = D("100"), e.ValorIPI = D("5");
    e.VBCUFDest = D("100"), e.VFCP = D("2"), e.PIcmsUFDest = D("18"), e.PIcmsInter = D("12"), e.PIcmsInterPart = D("100");
    e.VFCPUFDest = D("2"), e.VIcmsUFDest = D("6"), e.VIcmsUFRemet = D("0");
    TContextoEmissao ctx = contexto(TModeloItem::miNFe55, 3);
    ctx.UFDestino = QStringLiteral("MG");
    ctx.DestNaoContribuinte = true;
    ctx.InfAdProdAtivo = true;
    TTotaisFiscais t;
    dfe::Item det = monta(e, ctx, &t);
    // Federal 10 plus state 5.5. The same sum goes to the document total and to the text of the
    // item.
    EXPECT_EQ(*det.imposto.vTotTrib, D("15.5"));
    EXPECT_EQ(t.VTotTrib, D("15.5"));
    EXPECT_EQ(det.imposto.ipi->CST, QStringLiteral("50"));
    ASSERT_TRUE(det.imposto.icmsUFDest.has_value());
    EXPECT_EQ(det.infAdProd, QStringLiteral("CST:00 Trib.Aprox:15,50"));
    EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFe55).isEmpty()) << falhasDoLeiaute(det, TModeloItem::miNFe55).toStdString();

    // The entry keeps its 10 and 5.5, so the zero comes from the CFOP alone.
    for (const char *cfop : {"5152", "6915", "5934"}) { // no approximate tax on transfers and other non-sales
        e.CFOP = QLatin1String(cfop);
        EXPECT_EQ(*monta(e, ctx).imposto.vTotTrib, Decimal()) << cfop;
    }
    // 6949 still takes the approximate tax. With purpose 3 the same item loses it, so either of
    // the two conditions is enough.
    e.CFOP = QStringLiteral("6949");
    EXPECT_EQ(*monta(e, ctx).imposto.vTotTrib, D("15.5"));
    ctx.Finalidade = QStringLiteral("3");
    EXPECT_EQ(*monta(e, ctx).imposto.vTotTrib, Decimal());

    // a benefit code on the receipt: the ICMS relieved, from the state's internal rate
    e = entrada(pBeneficio, "82.00", "1");
    e.CST = QStringLiteral("040");
    t = {};
    det = monta(e, contexto(TModeloItem::miNFCe65, 3), &t);
    // The price is taken as already free of the tax, so it is first raised back: 82 / 0.82 is 100,
    // and 18 percent of that is 18.00. The 18 is the rate seeded for SP.
    EXPECT_EQ(*det.imposto.icms.vICMSDeson, D("18.00")); // 18% x 82 / 0.82
    EXPECT_EQ(det.imposto.icms.motDesICMS, QStringLiteral("9"));
    EXPECT_EQ(det.prod.cBenef, QStringLiteral("SP123456"));
    EXPECT_EQ(t.VICMSDeson, D("18.00"));
    EXPECT_TRUE(falhasDoLeiaute(det, TModeloItem::miNFCe65).isEmpty()) << falhasDoLeiaute(det, TModeloItem::miNFCe65).toStdString();
}

TEST_F(MontadorItemFiscalTest, TotalsAccumulateExactly)
{
    TContextoEmissao ctx = contexto();
    ctx.AtivarReforma = true;
    TTotaisFiscais t;
    ZerarTotaisFiscais(t);
    // Three items go through the same totals, two of them so small that their tax rounds to
    // nothing.
    for (const char *v : {"0.10", "0.20", "25.00"})
        monta(entrada(pAgua, v, "1"), ctx, &t);
    EXPECT_EQ(t.VBCIBSCBS, D("25.30"));
    // 0.1% and 0.9% of 25.00 are 0.025 and 0.225: halves go to the even cent
    EXPECT_EQ(t.VIBSUF, D("0.02"));
    EXPECT_EQ(t.VCBS, D("0.22"));
    EXPECT_EQ(t.VIBS, t.VIBSUF + t.VIBSMun);

    // Elements not listed are zero. The function adds the first array and subtracts the second, so
    // 0.1 + 0.2 - 0.05 is 0.25.
    const Decimal soma[6] = {D("0.1"), D("0.2"), Decimal(), Decimal(), Decimal(), Decimal()};
    const Decimal menos[9] = {D("0.05")};
    EXPECT_EQ(SomarValoresFiscais(soma, menos), D("0.25"));
    const Decimal muito[9] = {D("1")};
    // 0.3 less 1 would be negative, and the result stops at zero.
    EXPECT_EQ(SomarValoresFiscais(soma, muito), Decimal());
}

TEST_F(MontadorItemFiscalTest, TaxReformGroupsByCst)
{
    struct Caso {
        int produto;
        TModeloItem modelo;
        const char *cst, *classe, *vIBSUF, *vCBS, *vBCTotal;
        bool grupo, regular;
    };
    // For 100.00 the full rates give 0.10 and 0.90, and a 60 percent reduction leaves 0.04 and
    // 0.36. Full deferral leaves 0.00 but still counts the base on the invoice. On the receipt the
    // deferred item has no such group and adds nothing to the base, and neither does the
    // monophasic one.
    const Caso casos[] = {
        {pAgua, TModeloItem::miNFCe65, "000", "000001", "0.10", "0.90", "100.00", true, false},
        {pClasseInvalida, TModeloItem::miNFe55, "000", "999999", "0.10", "0.90", "100.00", true, false},
        {pRegular, TModeloItem::miNFe55, "000", "000099", "0.10", "0.90", "100.00", true, true},
        {pReduzido200, TModeloItem::miNFe55, "200", "200003", "0.04", "0.36", "100.00", true, false},
        {pDiferido510, TModeloItem::miNFe55, "510", "510001", "0.00", "0.00", "100.00", true, false},
        {pDiferido510, TModeloItem::miNFCe65, "510", "510001", "0.00", "0.00", "0", false, false},
        {pMono620, TModeloItem::miNFCe65, "620", "620001", "0.00", "0.00", "0", false, false},
    };
    for (const Caso &c : casos) {
        TContextoEmissao ctx = contexto(c.modelo, 3);
        ctx.AtivarReforma = true;
        TItemFiscalEntrada e = entrada(c.produto, "100.00", "4");
        TTotaisFiscais t;
        const dfe::Item det = monta(e, ctx, &t);
        // Adds the product code to whatever fails in the rest of the round, including checks that
        // print no case of their own.
        SCOPED_TRACE(c.produto);
        ASSERT_TRUE(det.imposto.ibscbs.has_value());
        const dfe::IBSCBS &g = *det.imposto.ibscbs;
        EXPECT_EQ(g.CST, QLatin1String(c.cst));
        EXPECT_EQ(g.cClassTrib, QLatin1String(c.classe));
        EXPECT_EQ(g.temGrupo, c.grupo);
        EXPECT_EQ(g.uf.valor, D(c.vIBSUF));
        EXPECT_EQ(g.cbs.valor, D(c.vCBS));
        EXPECT_EQ(t.VBCIBSCBS, D(c.vBCTotal));
        EXPECT_EQ(g.regular.has_value(), c.regular);
        EXPECT_EQ(det.vItem, D("100.00"));
        const QString f = falhasDoLeiaute(det, c.modelo);
        EXPECT_TRUE(f.isEmpty()) << f.toStdString();
    }

    TContextoEmissao ctx = contexto(TModeloItem::miNFe55, 3);
    ctx.AtivarReforma = true;
    TTotaisFiscais t;
    dfe::Item det = monta(entrada(pReduzido200, "100.00"), ctx, &t);
    // 0.1 percent less 60 percent of itself.
    EXPECT_EQ(*det.imposto.ibscbs->uf.pAliqEfet, D("0.04"));
    EXPECT_EQ(*det.imposto.ibscbs->cbs.pRedAliq, D("60"));

    det = monta(entrada(pDiferido510, "100.00"), ctx, &t);
    EXPECT_EQ(*det.imposto.ibscbs->uf.pDif, D("100")) << "0 in the register defers everything";
    EXPECT_EQ(*det.imposto.ibscbs->cbs.vDif, D("0.90"));
    // The totals already hold the reduced item, which defers nothing, so the whole 0.90 comes from
    // this one.
    EXPECT_EQ(t.VDifCBS, D("0.90"));

    // the NF-e item's summary: its class and amounts with the reform on, and a monophasic item's
    ctx.InfAdProdAtivo = true;
    TItemFiscalEntrada grande = entrada(pAgua, "2345678.90", "1");
    grande.TribFed = D("1234.565");
    det = monta(grande, ctx, &t);
    // 0.1 and 0.9 percent of 2,345,678.90 are 2,345.6789 and 21,111.1101. The approximate tax of
    // 1,234.565 is written as 1,234.57, so this text rounds the half away from zero.
    EXPECT_EQ(det.infAdProd, QStringLiteral("CST:00 cTrib:000001 IBS:2.345,68 CBS:21.111,11 Trib.Aprox:1.234,57"));
    det = monta(entrada(pMono620, "100.00", "4"), ctx, &t);
    // A monophasic item shows its amounts per quantity in place of IBS and CBS: 2 x 4 is 8, times
    // 0.15 and times 0.3.
    EXPECT_EQ(det.infAdProd, QStringLiteral("CST:00 cTrib:620001 IBS Mono:1,20 CBS Mono:2,40"));
    ctx.InfAdProdAtivo = false;

    ctx.Modelo = TModeloItem::miNFCe65;
    // Cleared because the totals still hold the items above; the checks below expect this item
    // alone.
    t = {};
    det = monta(entrada(pMono620, "100.00", "4"), ctx, &t);
    ASSERT_TRUE(det.imposto.ibscbs->mono.has_value());
    EXPECT_EQ(*det.imposto.ibscbs->mono->qBCMono, D("8"));          // 2 per unit x 4
    EXPECT_EQ(*det.imposto.ibscbs->mono->vIBSMono, D("1.20"));      // (0.1 + 0.05) x 8
    EXPECT_EQ(*det.imposto.ibscbs->mono->vCBSMono, D("2.40"));
    EXPECT_EQ(t.VIBSMono, D("1.20"));
    EXPECT_EQ(t.VCBSMono, D("2.40"));

    // with the reform off nothing of it is built, the other taxes are
    ctx.AtivarReforma = false;
    det = monta(entrada(pAgua), ctx);
    EXPECT_FALSE(det.imposto.ibscbs.has_value());
    EXPECT_FALSE(det.vItem.has_value());
    // The context still has CRT 3, so the ICMS goes by the CST.
    EXPECT_EQ(det.imposto.icms.CSOSN.isEmpty(), true);
    EXPECT_EQ(det.imposto.icms.CST, QStringLiteral("00"));
}

TEST_F(MontadorItemFiscalTest, GovernmentPurchase)
{
    struct Caso {
        int ano, ente;
        const char *pUF, *pMun;
    };
    // A reducer of 20 percent turns 0.1 into 0.08 and 0.9 into 0.72. In 2026 the body makes no
    // difference; in 2028 it decides which share of the IBS is left at zero. The CBS stays at 0.72
    // in the three rows.
    const Caso casos[] = {
        {2026, 2, "0.08", "0"},     // the test year: nothing zeroed
        {2028, 2, "0.08", "0"},     // a state body: municipal IBS zeroed
        {2028, 4, "0", "0"},        // a municipal body: state IBS zeroed
    };
    for (const Caso &c : casos) {
        TContextoEmissao ctx = contexto(TModeloItem::miNFe55, 3);
        ctx.AtivarReforma = true;
        ctx.CompraGovernamental = true;
        ctx.TipoEnteGov = c.ente;
        ctx.RedutorGov = D("20");
        ctx.AnoEmissao = c.ano;
        const dfe::Item det = monta(entrada(pAgua, "100.00"), ctx);
        // Both levels are optional, so they are tested before the reference below reads through
        // them.
        ASSERT_TRUE(det.imposto.ibscbs && det.imposto.ibscbs->compraGov);
        const auto &g = *det.imposto.ibscbs->compraGov;
        EXPECT_EQ(g.pAliqIBSUF, D(c.pUF)) << c.ano << " " << c.ente;
        EXPECT_EQ(g.pAliqIBSMun, D(c.pMun));
        EXPECT_EQ(g.pAliqCBS, D("0.72"));
        // 0.72 percent of the 100.00 item, which is why rate and amount show the same number.
        EXPECT_EQ(g.vTribCBS, D("0.72"));
        const QString f = falhasDoLeiaute(det, TModeloItem::miNFe55);
        EXPECT_TRUE(f.isEmpty()) << f.toStdString();
    }
}

} // namespace

namespace {

TEST_F(MontadorItemFiscalTest, SatCouponItem)
{
    TContextoEmissao ctx = contexto(TModeloItem::miCFe59);
    TItemFiscalEntrada e = entrada(pAgua, "10.005", "3");
    e.CodBarra = QStringLiteral("7891000315507");
    e.CST = QStringLiteral("000");
    e.AliqICMS = D("18");
    e.CST_PIS = e.CST_COFINS = QStringLiteral("01");
    e.AliqPIS = D("1.65"), e.BasePIS = D("10.01");
    e.TribFed = D("1.2"), e.TribEst = D("1.8");
    TItemCFe item;
    MontarItemCFe(item, e, ctx);
    EXPECT_EQ(item.cEAN, QStringLiteral("7891000315507"));
    EXPECT_EQ(item.indRegra, QStringLiteral("T"));
    EXPECT_EQ(item.vProd, D("10.01"));
    // The coupon's unit price has two decimals, unlike the four of the other models: 10.01 over 3
    // is 3.34.
    EXPECT_EQ(item.vUnCom, D("3.34"));
    EXPECT_EQ(item.Orig + u'/' + item.CST, QStringLiteral("0/00"));
    EXPECT_EQ(item.pICMS, D("18"));
    EXPECT_EQ(item.CSTPIS, QStringLiteral("01"));
    // The PIS rate goes out as a fraction, 1.65 divided by 100, while the ICMS rate stays a
    // percentage.
    EXPECT_EQ(item.pPIS, D("0.0165"));
    // Federal 1.2 plus state 1.8.
    EXPECT_EQ(item.vItem12741, D("3"));

    ctx.RegTribSAT = TRegTribSAT::SimplesNacional;
    e.CSOSN = QStringLiteral("102");
    MontarItemCFe(item, e, ctx);
    EXPECT_EQ(item.CSOSN, QStringLiteral("102"));
    // The entry still says 01, but under Simples Nacional the coupon writes 49.
    EXPECT_EQ(item.CSTPIS, QStringLiteral("49"));

    struct Caso {
        const char *barra, *cst, *csosn, *pis, *mensagem;
        TRegTribSAT regime;
    };
    // The barcode differs from the valid one above only in its check digit. The CST is read as
    // origin plus situation, so 900 fails by its origin 9 and 099 by its situation 99. An empty
    // barcode passes, which lets the other rows reach the check they are about.
    const Caso casos[] = {
        {"7891000315508", "000", "", "01", "GTIN invalido: digito verificador invalido", TRegTribSAT::Normal},
        {"", "900", "", "01", "Codigo origem \"9\" invalida para o item \"1 - ITEM 1\"", TRegTribSAT::Normal},
        {"", "099", "", "01", "Codigo do CST \"99\" invalido para o item \"1 - ITEM 1\"", TRegTribSAT::Normal},
        {"", "000", "777", "01", "Codigo do CSOSN \"777\" invalido para o item \"1 - ITEM 1\"", TRegTribSAT::SimplesNacional},
        {"", "000", "", "88", "Codigo CST do Pis \"88\" invalido para o item \"1 - ITEM 1\"", TRegTribSAT::Normal},
    };
    for (const Caso &c : casos) {
        TItemFiscalEntrada x = entrada(pAgua);
        x.CodBarra = QLatin1String(c.barra);
        x.CST = QLatin1String(c.cst);
        x.CSOSN = QLatin1String(c.csosn);
        x.CST_PIS = x.CST_COFINS = QLatin1String(c.pis);
        ctx.RegTribSAT = c.regime;
        try {
            MontarItemCFe(item, x, ctx);
            // Records the failure and goes on, so that one case that raises nothing does not hide
            // the ones after it.
            ADD_FAILURE() << c.mensagem;
        } catch (const std::runtime_error &erro) {
            EXPECT_EQ(QString::fromUtf8(erro.what()), QLatin1String(c.mensagem));
        }
    }
}

TEST_F(MontadorItemFiscalTest, EntryFromTheReceiptItemRow)
{
    db::DataSet itens(dados_->Conexao, QStringLiteral("NFCE_DETALHE"));
    // Selecting constants from RDB$DATABASE yields exactly one row, so no receipt has to be
    // stored. The casts give the columns the types the reader would find in the real table.
    itens.definirSQL(QStringLiteral(
        "SELECT 3 AS ITEM, 1 AS ID_PRODUTO, 'AGUA' AS DESCRICAO, CAST(NULL AS INTEGER) AS FK_GRADE, "
        "CAST(NULL AS INTEGER) AS FK_LOTE, '789' AS COD_BARRA, '22011000' AS NCM, '' AS CEST, '5102' AS CFOP, "
        "'UN' AS UNIDADE, CAST(2 AS NUMERIC(18,3)) AS QTD, CAST(5 AS NUMERIC(18,2)) AS PRECO, "
        "CAST(10 AS NUMERIC(18,2)) AS VALOR_ITEM, CAST(1.5 AS NUMERIC(18,2)) AS VDESCONTO, "
        "CAST(0.5 AS NUMERIC(18,2)) AS OUTROS, CAST(9 AS NUMERIC(18,2)) AS TOTAL, '060' AS CST, '500' AS CSOSN, "
        "CAST(9 AS NUMERIC(18,2)) AS BASE_PIS_ICMS, CAST(0.15 AS NUMERIC(18,2)) AS VALOR_PIS_ICMS, "
        "CAST(4.5 AS NUMERIC(18,2)) AS VBCSTRET, CAST(0.81 AS NUMERIC(18,2)) AS VICMSSTRET, '49' AS CST_PIS "
        "FROM RDB$DATABASE"));
    itens.abrir();
    TItemFiscalEntrada e;
    // Set beforehand so that the check below proves the field is cleared and not merely left
    // alone.
    e.Frete = D("1");
    PreencherEntradaNFCe(itens, e);
    EXPECT_EQ(e.Item, 3);
    // The NULL variant and lot of the row become 0, which stands for none in the entry.
    EXPECT_EQ(e.FkGrade, 0);
    EXPECT_EQ(e.FkLote, 0);
    EXPECT_EQ(e.Desconto, D("1.5"));
    EXPECT_EQ(e.TotalItem, D("9"));
    // PIS is read from the columns whose names end in PIS_ICMS, and the substitution base and
    // amount from those of the tax withheld earlier, VBCSTRET and VICMSSTRET.
    EXPECT_EQ(e.BasePIS, D("9"));
    EXPECT_EQ(e.ValorPIS, D("0.15"));
    EXPECT_EQ(e.BaseICMSST, D("4.5"));
    EXPECT_EQ(e.ValorICMSST, D("0.81"));
    EXPECT_EQ(e.Frete, Decimal()) << "freight and insurance stay 0";
    EXPECT_EQ(e.ModBCST, 4);
}

// The codes' texts written in place are QString::number's, at the one-digit edges, the sign and
// the widest values.
TEST_F(MontadorItemFiscalTest, CodesAreWrittenWithTheDigitsOfQStringNumber)
{
    // Goes through the steps where the number of digits changes, on both sides of zero. The
    // smallest 64-bit value matters most: it has no positive counterpart, so a routine that simply
    // dropped the sign first would overflow.
    const qint64 casos[] = {0, 9, 10, -1, -9, -10, 99, 100, 5102, 210203001, 2147483647, -2147483647 - 1,
                            std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (qint64 n : casos)
        EXPECT_EQ(TextoDoInteiro(n), QString::number(n)) << n;
}

} // namespace

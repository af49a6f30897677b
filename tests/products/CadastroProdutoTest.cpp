// The product register's rules on a migrated database: derived prices, internal barcodes, the kit,
// barcodes held by other rows, and the save as one transaction.
#include "catalogue/CodigosBarras.h"
#include "catalogue/DMEstoque.h"
#include "products/CadastroProduto.h"
#include "products/Embalagens.h"
#include "base/dialogo/Dialogo.h"
#include "tests/catalogue/Apoio.h"

#include <stdexcept>

namespace {

using catalogo_teste::D;
using catalogo_teste::V;
using db::Decimal;
using produtos::TCadastroProduto;
using produtos::TResultadoGravacao;

TEST(CodigosBarras, InternalCodesAreValidEAN13)
{
    // The internal code is 777, the number padded to nine digits and the check digit. For 57 the
    // weighted sum is 7 + 21 + 7 + 5 + 21 = 61, and 9 completes it to 70.
    EXPECT_EQ(catalogo::CodigoBarrasInterno(57), QStringLiteral("7770000000579"));
    // A variant's code is 7898888, the number padded to five digits and the check digit. For 12
    // the weighted sum is 104 + 1 + 6 = 111, which gives 9.
    EXPECT_EQ(catalogo::CodigoBarrasGrade(12), QStringLiteral("7898888000129"));
    EXPECT_TRUE(catalogo::EAN13Valido(catalogo::CodigoBarrasInterno(57)));
    EXPECT_TRUE(catalogo::EAN13Valido(catalogo::CodigoBarrasGrade(12)));
    // The largest number that fits the five digits. The next one, and zero, give an empty text
    // instead of a code that is too long or stands for no row.
    EXPECT_EQ(catalogo::CodigoBarrasGrade(99999), QStringLiteral("7898888999997"));
    EXPECT_TRUE(catalogo::CodigoBarrasGrade(100000).isEmpty()) << "above 99,999 the row asks for a code";
    EXPECT_TRUE(catalogo::CodigoBarrasGrade(0).isEmpty());
    // Ten digits do not fit the nine kept for the number.
    EXPECT_TRUE(catalogo::CodigoBarrasInterno(1000000000).isEmpty());
    // The check digit for these twelve digits is 9, not 8. The next code has fourteen digits and
    // is refused for its length, although it begins with a valid one.
    EXPECT_FALSE(catalogo::EAN13Valido(QStringLiteral("7770000000578")));
    EXPECT_FALSE(catalogo::EAN13Valido(QStringLiteral("78988880001299")));
}

TEST(CodigosBarras, SampleScaleLabel)
{
    struct Caso {
        const char *codigo, *prefixo, *produto;
    };
    // Six digits split into a prefix and a five-digit product. Five digits are all product, under
    // prefix 2. Fewer than five fall back to 12490. With seven, the first is the prefix and the
    // last is dropped: "2012300" becomes 2 and 01230.
    for (const Caso &c : {Caso{"200123", "2", "00123"}, Caso{"00123", "2", "00123"}, Caso{"1234", "2", "12490"}, Caso{"", "2", "12490"},
                          Caso{"123456", "1", "23456"}, Caso{"2012300", "2", "01230"}}) {
        const auto e = catalogo::EtiquetaBalancaModelo(QLatin1String(c.codigo));
        EXPECT_EQ(e.Prefixo, QLatin1String(c.prefixo)) << c.codigo;
        EXPECT_EQ(e.Codigo, QLatin1String(c.produto)) << c.codigo;
        // One digit of prefix, five of product and the six fixed ones make twelve. The thirteenth
        // is the check digit, left to the validity test on the next line.
        EXPECT_EQ(e.Barras.left(12), e.Prefixo + e.Codigo + QStringLiteral("000106"));
        EXPECT_TRUE(catalogo::EAN13Valido(e.Barras)) << e.Barras.toStdString();
    }
}

// Fixture for the product register. Each test gets a new TCadastroProduto over a database with one
// group, one brand and one NCM, which are the values novoValido uses. The company's tax settings
// are fixed here, so a save does not depend on what the migration left.
class CadastroProduto : public catalogo_teste::BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Emptied so that tests can count rows from zero and rely on the codes they insert
        // themselves.
        for (const char *t : {"EMBALAGEM", "ACERTA_ESTOQUE", "PROD_ULTIMOS_PRECOS", "IBPT", "GRUPO", "MARCA", "UNIDADE"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3, ATIVAR_REFORMA = FALSE, CFOP = '5102', CST_ICMS = '000', CST_SAIDA = '01'"));
        sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('10063021', '0', '0', 'ARROZ')"));
        sql(QStringLiteral("INSERT INTO GRUPO (CODIGO, EMPRESA, DESCRICAO, ATIVO) VALUES (1, 1, 'MERCEARIA', 'S')"));
        sql(QStringLiteral("INSERT INTO MARCA (CODIGO, DESCRICAO, ATIVO) VALUES (1, 'CASA', 'S')"));
        estoque = std::make_unique<TDMEstoque>(*dados);
        // Built on *estoque, so it is created after it and released before it in TearDown.
        cad = std::make_unique<TCadastroProduto>(*dados, *estoque);
        // Dialogs are recorded in a list shared by the tests. It is emptied so that a count or
        // Pedidos()[0] refers to the current test.
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        // A responder set by a test would otherwise go on answering the dialogs of the next one.
        TDialogo::RemoverRespondedor();
        cad.reset();
        estoque.reset();
        BaseBanco::TearDown();
    }
    // A new product the validator lets through.
    void novoValido(const QString &descricao)
    {
        // Starts a new record over whatever was open, so a test can call this several times.
        // Nothing is written until Gravar.
        cad->Novo();
        cad->Definir(QStringLiteral("DESCRICAO"), descricao);
        cad->Definir(QStringLiteral("GRUPO"), 1);
        cad->Definir(QStringLiteral("FK_MARCA"), 1);
        cad->Definir(QStringLiteral("UNIDADE"), QStringLiteral("UN"));
        cad->Definir(QStringLiteral("NCM"), QStringLiteral("10063021"));
        cad->DefinirNumero(QStringLiteral("PR_VENDA"), D("8.00"));
    }
    int contar(const QString &sqlText) { return valor(sqlText).toInt(); }
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<TCadastroProduto> cad;
};

TEST_F(CadastroProduto, PricesDerivedOnLeavingAFieldInTheFormulasOrder)
{
    // One row of the table: the values put in the record, the field the user leaves, and what the
    // other fields must hold afterwards.
    struct Caso {
        const char *nome;
        std::initializer_list<std::pair<const char *, const char *>> valores;
        const char *campo;
        std::initializer_list<std::pair<const char *, const char *>> esperado;
    };
    // The first case gives 10 + 10 % = 11.00, then 11.00 + 50 % = 16.50, so the final cost must be
    // worked out before the price. A final cost or a price below its base gives 0, not a negative
    // percentage. 4 over 3 gives 33.33, and 1.01 + 50 % is 1.515, rounded to 1.52.
    const Caso casos[] = {
        {"cost 10, 10 % and 50 %", {{"PR_CUSTO", "10"}, {"PERC_CUSTO", "10"}, {"MARGEM", "50"}}, "PR_CUSTO",
         {{"PR_CUSTO2", "11.00"}, {"PR_VENDA", "16.50"}, {"PR_CUSTO_ANTERIOR", "10"}}},
        {"percentage changed", {{"PR_CUSTO", "10"}, {"PERC_CUSTO", "25"}, {"MARGEM", "0"}}, "PERC_CUSTO", {{"PR_CUSTO2", "12.50"}, {"PR_VENDA", "12.50"}}},
        {"final cost 12 over 10", {{"PR_CUSTO", "10"}, {"PR_CUSTO2", "12"}, {"MARGEM", "10"}}, "PR_CUSTO2", {{"PERC_CUSTO", "20.00"}, {"PR_VENDA", "13.20"}}},
        {"final cost below cost", {{"PR_CUSTO", "10"}, {"PR_CUSTO2", "9"}}, "PR_CUSTO2", {{"PERC_CUSTO", "0"}}},
        {"price below the final cost", {{"PR_CUSTO2", "10"}, {"PR_VENDA", "8"}, {"MARGEM", "30"}}, "PR_VENDA", {{"MARGEM", "0"}}},
        {"price sets the margin", {{"PR_CUSTO2", "3"}, {"PR_VENDA", "4"}}, "PR_VENDA", {{"MARGEM", "33.33"}}},
        {"no final cost leaves the margin", {{"PR_CUSTO2", "0"}, {"PR_VENDA", "8"}, {"MARGEM", "30"}}, "PR_VENDA", {{"MARGEM", "30"}}},
        {"margin, halves away from zero", {{"PR_CUSTO2", "1.01"}, {"MARGEM", "50"}}, "MARGEM", {{"PR_VENDA", "1.52"}}},
    };
    for (const Caso &caso : casos) {
        // A new record for each case, so no value is left over from the one before.
        cad->Novo();
        // Setting a number derives nothing by itself. The calculation starts only with
        // SaiuDoCampo, which is why the values can go in here in whatever order the table has.
        for (const auto &[col, v] : caso.valores)
            cad->DefinirNumero(QLatin1String(col), D(v));
        cad->SaiuDoCampo(QLatin1String(caso.campo));
        for (const auto &[col, v] : caso.esperado)
            EXPECT_EQ(cad->Numero(QLatin1String(col)), D(v)) << caso.nome << " " << col;
    }
}

TEST_F(CadastroProduto, NewProductSavedInOneTransactionWithStockAndPriceHistory)
{
    novoValido(QStringLiteral("ARROZ 5KG"));
    // The opening balance has to end both in the product's stock and in one entry row that
    // explains it, as the next checks show.
    cad->DefinirNumero(QStringLiteral("ESTOQUE_INICIAL"), D("5"));
    cad->Definir(QStringLiteral("REFERENCIA"), QStringLiteral("AR.5"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado) << TDialogo::Pedidos().size();
    const int codigo = cad->Codigo();
    EXPECT_GT(codigo, 0);
    EXPECT_EQ(saldo(codigo), D("5"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1 AND QTD_A = 5 AND QTD_F = 0 AND E_S = 'E' "
                                    "AND MOTIVO = 'IMPLANTAÇÃO DE SALDO'").arg(codigo)),
              1);
    // A new product has no earlier price, so its first history row holds 0.
    EXPECT_EQ(valor(QStringLiteral("SELECT ULTIMO_PRECO FROM PROD_ULTIMOS_PRECOS WHERE FKPRODUTO = %1").arg(codigo)).value<Decimal>(), D("0"));
    // No barcode was typed, and the save stores SEM GTIN in its place.
    EXPECT_EQ(valor(QStringLiteral("SELECT CODBARRA FROM PRODUTO WHERE CODIGO = %1").arg(codigo)).toString(), QStringLiteral("SEM GTIN"));

    // Edited later: the reference with a point stays, no stock row, the old price goes to the history.
    ASSERT_TRUE(cad->Abrir(codigo));
    // The opening balance counts only for a new product. On this edit the 9 must be ignored, which
    // leaves the stock at 5 and a single entry row.
    cad->DefinirNumero(QStringLiteral("ESTOQUE_INICIAL"), D("9"));
    cad->DefinirNumero(QStringLiteral("PR_VENDA"), D("12.00"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    ASSERT_TRUE(cad->Abrir(codigo));
    // Saved again with nothing changed. The history must not grow, since only a change of price
    // adds a row.
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(valor(QStringLiteral("SELECT REFERENCIA FROM PRODUTO WHERE CODIGO = %1").arg(codigo)).toString(), QStringLiteral("AR.5"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 1);
    EXPECT_EQ(saldo(codigo), D("5"));
    // 0.00 comes from the creation and 8.00 from the change to 12.00. The current price is not in
    // the history, and the third save added nothing.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ULTIMO_PRECO, '|') FROM (SELECT ULTIMO_PRECO FROM PROD_ULTIMOS_PRECOS ORDER BY CODIGO)")).toString(),
              QStringLiteral("0.00|8.00"));

    // A second product takes the next code from the generator, past a row written by hand.
    produto({.codigo = codigo + 10});
    novoValido(QStringLiteral("FEIJAO"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    // With the first product at 1, the row written by hand is at 11 and the next code must be 12.
    // Taking 2 would run into that row later.
    EXPECT_EQ(cad->Codigo(), codigo + 11);
}

TEST_F(CadastroProduto, TwoBackOfficesTypingNewProductsAtOnceBothSave)
{
    // A second set of data with its own connection to the same database plays the other back
    // office.
    TDados outro;
    outro.Conexao.open(banco->params());
    outro.idEmpresa = 1;
    TDMEstoque estoqueOutro(outro);
    TCadastroProduto b(outro, estoqueOutro);
    novoValido(QStringLiteral("ARROZ"));
    // Both records are open before either is saved, and the one opened last is saved first. A code
    // fixed when typing begins could be the same for both, so it has to be settled by the save.
    b.Novo();
    // The first element spells out the pair with a QVariant and so fixes the type of the list. The
    // shorter entries after it are converted to that type.
    for (const auto &[col, v] : {std::pair{"DESCRICAO", QVariant(QStringLiteral("FEIJAO"))}, {"GRUPO", 1}, {"FK_MARCA", 1},
                                 {"UNIDADE", QStringLiteral("UN")}, {"NCM", QStringLiteral("10063021")}})
        b.Definir(QLatin1String(col), v);
    b.DefinirNumero(QStringLiteral("PR_VENDA"), D("7.00"));
    EXPECT_EQ(b.Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_NE(cad->Codigo(), b.Codigo());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
}

TEST_F(CadastroProduto, AFailureAfterTheProductRowLeavesNothing)
{
    // The save reports each stage through AposEtapa once it is done. Failing after each of the
    // three in turn shows that none of them is committed on its own.
    for (const char *etapa : {"produto", "historico", "estoque"}) {
        novoValido(QStringLiteral("ARROZ"));
        cad->DefinirNumero(QStringLiteral("ESTOQUE_INICIAL"), D("3"));
        cad->AposEtapa = [etapa](const QString &e) {
            if (e == QLatin1String(etapa))
                throw std::runtime_error("falha de teste");
        };
        EXPECT_THROW(cad->Gravar(), std::runtime_error) << etapa;
        // The record must still count as new, with code 0. If it kept the code of the row that was
        // undone, the next save would try to update a product that does not exist.
        EXPECT_TRUE(cad->Inserindo());
        EXPECT_EQ(cad->Codigo(), 0) << "the record stays as it was";
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 0) << etapa;
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0) << etapa;
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PROD_ULTIMOS_PRECOS")), 0) << etapa;
    }
    cad->AposEtapa = nullptr;
    // The record left by the last failure is saved without being filled in again. The balance is
    // 3, so the failed attempts left nothing behind in the stock.
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(saldo(cad->Codigo()), D("3"));
}

TEST_F(CadastroProduto, BarcodesHeldByAnotherRowAreRefusedOnEverySave)
{
    produto({.codigo = 1});
    produto({.codigo = 2});
    // Four holders are prepared: the retail and the wholesale code of product 1, the code of
    // variant 7 of product 2 and the auxiliary code of packaging 3, also of product 2. A new code
    // has to be compared with all of them.
    sql(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7891000100103', COD_BARRA_ATACADO = '17891000100100' WHERE CODIGO = 1"));
    grade(7, 2, V("1"));
    sql(QStringLiteral("UPDATE PRODUTO_GRADE SET CODBARRAS = '7898888000075' WHERE CODIGO = 7"));
    catalogo_teste::inserirMinimo(c(), QStringLiteral("EMBALAGEM"),
                                  {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("FK_CODPRO"), 2}, {QStringLiteral("AUXILIAR"), QStringLiteral("CX12")}});
    // Button 0 answers whatever the save asks, so the refusals run without a user.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    // The blanks around the second code and the small letters of the last show that the comparison
    // ignores outer spaces and case.
    for (const char *codigo : {"7891000100103", " 17891000100100 ", "7898888000075", "cx12"}) {
        novoValido(QStringLiteral("NOVO"));
        cad->Definir(QStringLiteral("CODBARRA"), QString::fromLatin1(codigo));
        TDialogo::LimparPedidos();
        EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado) << codigo;
        ASSERT_EQ(TDialogo::Pedidos().size(), 1);
        EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.startsWith(QStringLiteral("Já existe produto cadastrado com este CÓDIGO DE BARRAS!")));
        // the same on an existing product (the one that does not hold it), in the wholesale code
        const int existente = QByteArray(codigo).contains("7891000100") ? 2 : 1;
        // The first two codes belong to product 1, so they are tried on product 2, and the other
        // two the other way round. Tried on its own holder, a code would not be a conflict.
        ASSERT_TRUE(cad->Abrir(existente));
        // The group, brand, unit and NCM are filled in so that the repeated code is what the save
        // has to refuse.
        cad->Definir(QStringLiteral("GRUPO"), 1);
        cad->Definir(QStringLiteral("FK_MARCA"), 1);
        cad->Definir(QStringLiteral("UNIDADE"), QStringLiteral("UN"));
        cad->Definir(QStringLiteral("NCM"), QStringLiteral("10063021"));
        cad->Definir(QStringLiteral("COD_BARRA_ATACADO"), QString::fromLatin1(codigo));
        EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado) << codigo;
    }
    // None of the refused new products was stored; only the two inserted at the start remain.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    // A product's own two codes may be equal; SEM GTIN and blanks never conflict.
    novoValido(QStringLiteral("NOVO"));
    cad->Definir(QStringLiteral("CODBARRA"), QStringLiteral("7891000200209"));
    cad->Definir(QStringLiteral("COD_BARRA_ATACADO"), QStringLiteral("7891000200209"));
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    sql(QStringLiteral("UPDATE PRODUTO SET CODBARRA = 'SEM GTIN' WHERE CODIGO = 1"));
    novoValido(QStringLiteral("OUTRO"));
    // Product 1 already holds SEM GTIN. Small letters show that the text is recognised in either
    // case and is not looked up as a code.
    cad->Definir(QStringLiteral("CODBARRA"), QStringLiteral("sem gtin"));
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    // CX12 is held by packaging 3. Passing 3 as the last argument leaves that row out, so a
    // packaging being edited does not conflict with itself.
    EXPECT_TRUE(TCadastroProduto::CodigoBarrasEmOutraLinha(c(), QStringLiteral("CX12"), 9, 0, 3).isEmpty()) << "the packaging's own row";
}

TEST_F(CadastroProduto, VariantsGetValidCodesAndGoWhenGradeIsOff)
{
    novoValido(QStringLiteral("CAMISA"));
    cad->Definir(QStringLiteral("GRADE"), QStringLiteral("S"));
    // The first variant has no barcode and must be given one. The second brings its own, which
    // stays.
    cad->Grade.push_back({0, QStringLiteral("azul p"), QStringLiteral("azul"), {}, QStringLiteral("p"), {}, D("0"), D("10"), D("0")});
    cad->Grade.push_back({0, QStringLiteral("AZUL M"), {}, {}, {}, QStringLiteral("7891000300305"), D("0"), D("10"), D("0")});
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    // The save writes the new row's code back into Grade, and the expected barcode is built from
    // it.
    const int g = cad->Grade[0].Codigo;
    // The description typed as "azul p" is stored in capitals, next to the barcode made from the
    // variant's code.
    EXPECT_EQ(valor(QStringLiteral("SELECT CODBARRAS || DESCRICAO FROM PRODUTO_GRADE WHERE CODIGO = %1").arg(g)).toString(),
              catalogo::CodigoBarrasGrade(g) + QStringLiteral("AZUL P"));
    // Two variants with one code are refused.
    cad->Grade[0].CodBarras = QStringLiteral("7891000300305");
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    // The first variant was given the second one's code, so the clash lies inside the record
    // itself and not with another product.
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado);
    // The repeated code is removed first, so the next save depends only on GRADE. With 'N', that
    // save deletes the variants stored earlier.
    cad->Grade[0].CodBarras.clear();
    cad->Definir(QStringLiteral("GRADE"), QStringLiteral("N"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_GRADE")), 0);
}

TEST_F(CadastroProduto, KitRefusalsAndTheRollUpInTheOpenRecord)
{
    // Products 1 and 2 can be components. Product 3 is itself a kit, so it can only be refused.
    produto({.codigo = 1, .preco = "3.00"});
    produto({.codigo = 2, .preco = "1.50"});
    produto({.codigo = 3, .composicao = "S"});
    novoValido(QStringLiteral("KIT"));
    // The code is set by hand because a new product has code 0 until it is saved, and the
    // self-reference check needs a number to compare.
    cad->Definir(QStringLiteral("CODIGO"), 50);
    cad->Definir(QStringLiteral("COMPOSICAO"), QStringLiteral("S"));
    // Turns a refusal into its message and an accepted component into an empty text. Another kind
    // of exception is not caught and fails the test.
    auto texto = [&](int p, const char *q) -> QString {
        try {
            cad->AdicionarComponente(p, D(q));
        } catch (const std::invalid_argument &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The quantity is 0 here too, yet the message is about the self-reference, so that check comes
    // before the one on the quantity.
    EXPECT_EQ(texto(50, "0"), QStringLiteral("O componente nao pode ser o proprio produto (auto-referencia)."));
    EXPECT_EQ(texto(1, "0"), QStringLiteral("Informe uma quantidade maior que zero para o componente."));
    EXPECT_EQ(texto(3, "1"), QStringLiteral("O componente tambem e uma composicao (kit). Nao e permitido kit dentro de kit."));
    EXPECT_TRUE(texto(1, "2").isEmpty());
    EXPECT_TRUE(texto(2, "1").isEmpty());
    // 2 × 3.00 + 1 × 1.50 = 7.50, worked out in the open record as the components come in.
    EXPECT_EQ(cad->Numero(QStringLiteral("PR_CUSTO")), D("7.50"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO = 50")), 0) << "nothing written before F5";
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_COMPOSICAO WHERE FK_PRODUTO = 50")), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 50")).value<Decimal>(), D("7.50"));
    // Index 0 twice: once the first component is gone, the second moves into its place. A kit left
    // without components costs 0.
    cad->RemoverComponente(0);
    cad->RemoverComponente(0);
    EXPECT_EQ(cad->Numero(QStringLiteral("PR_CUSTO")), D("0"));
}

TEST_F(CadastroProduto, TheValidatorAndAnUntouchedNewProduct)
{
    cad->Novo();
    // A record is untouched as long as no field has been set. Its initial values do not count as
    // typing, and the description set further down is enough to change that.
    EXPECT_TRUE(cad->Intocado());
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    // The untouched record carries the NCM 00000000, which the validator refuses. Only part of the
    // text is compared, because the same dialog may list other problems.
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.contains(QStringLiteral("NCM inválido (00000000).")));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 0);
    cad->Definir(QStringLiteral("DESCRICAO"), QStringLiteral("X"));
    EXPECT_FALSE(cad->Intocado());

    // A promotion still running with no prices asks; "Voltar e corrigir" stops.
    novoValido(QStringLiteral("PROMO"));
    // A promotion ending today still counts as running, so the missing prices are asked about.
    // Button 0 goes back to correct them, and the save is refused.
    cad->Definir(QStringLiteral("FIM_PROMOCAO"), QDate::currentDate());
    TDialogo::LimparPedidos();
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado);
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Promoção sem preço"));
    // Ended yesterday, the promotion raises no question. If it did, button 0 would refuse this
    // save as well.
    cad->Definir(QStringLiteral("FIM_PROMOCAO"), QDate::currentDate().addDays(-1));
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
}

} // namespace

namespace {

TEST(GradeAutomatica, SizesFromARangeOrAList)
{
    // A row uses either the range (numeros, de, ate, dupla) or the typed list. mensagem is empty
    // when the sizes are accepted.
    struct Caso {
        bool numeros;
        const char *de, *ate;
        bool dupla;
        const char *lista;
        QStringList esperado;
        const char *mensagem;
    };
    // The range includes both ends, so 30 to 30 is one size. In a list, spaces and empty pieces
    // are dropped but a repeated size is kept, as "P,P" shows. A list with nothing left in it is
    // refused.
    const Caso casos[] = {
        {true, "28", "39", true, "", {}, ""},
        {true, "30", "30", false, "", {QStringLiteral("30")}, ""},
        {true, "", "39", false, "", {}, "Informe o tamanho inicial e o final."},
        {true, "40", "39", false, "", {}, "O tamanho final é menor que o inicial."},
        {false, "", "", false, " P, ,M,,G ", {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("G")}, ""},
        {false, "", "", false, "P,P", {QStringLiteral("P"), QStringLiteral("P")}, ""},
        {false, "", "", false, " , ", {}, "Escreva os tamanhos separados por vírgula. Exemplo: PP,P,M,G"},
    };
    for (const Caso &c : casos) {
        QString msg;
        // A refusal shows in two ways: msg holds the reason and the list comes back empty. An
        // empty msg means the sizes can be used.
        const QStringList r = produtos::TamanhosDaGrade(c.numeros, QLatin1String(c.de), QLatin1String(c.ate), c.dupla, QString::fromUtf8(c.lista), msg);
        EXPECT_EQ(msg, QString::fromUtf8(c.mensagem)) << c.lista << c.de;
        // In double sizes each number is joined to the next: 28 to 39 gives twelve sizes, from
        // 28/29 to 39/40, so the last one goes past the end of the range. The row's own esperado
        // is not used here.
        if (c.numeros && c.dupla) {
            ASSERT_EQ(r.size(), 12);
            EXPECT_EQ(r.first(), QStringLiteral("28/29"));
            EXPECT_EQ(r.last(), QStringLiteral("39/40"));
        } else
            EXPECT_EQ(r, c.esperado) << c.lista << c.de;
    }
}

TEST_F(CadastroProduto, AutomaticSizesAreSavedWithTheirBalanceAsEntries)
{
    novoValido(QStringLiteral("TENIS"));
    // The balance is given to each size, not shared out: 38 and 39 start with 12 each. Adding
    // sizes also turns GRADE on, as checked below, and a second call adds to the first.
    cad->AdicionarTamanhos({QStringLiteral("38"), QStringLiteral("39")}, QStringLiteral("preto"), D("12"));
    cad->AdicionarTamanhos({QStringLiteral("40")}, QStringLiteral("preto"), D("0"));
    EXPECT_EQ(cad->Texto(QStringLiteral("GRADE")), QStringLiteral("S"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    const int p = cad->Codigo();
    // The colour typed in small letters is stored in capitals. Size 40 has a balance of 0, so only
    // two rows match.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_GRADE WHERE FK_PRODUTO = %1 AND COR = 'PRETO' AND QTD = 12").arg(p)), 2);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1 AND TRANSACAO = 'IMPLANTAÇÃO DE SALDO GRADE'").arg(p)), 3)
        << "a balance of 0 still writes its entry";
    // Saved again, the sizes are not entered twice.
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1").arg(p)), 3);
    EXPECT_EQ(saldo(p), Decimal()) << "the parent's balance was not asked for";
    // One more size with the parent's balance: the sum of the variants becomes the product's.
    cad->AdicionarTamanhos({QStringLiteral("41")}, QStringLiteral("preto"), D("5"), true);
    // The last argument of the call above asks for the parent's balance too, which is the sum of
    // the old and new sizes: 12 + 12 + 0 + 5 = 29.
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    EXPECT_EQ(saldo(p), D("29"));
    // The parent's entry has its own TRANSACAO text, without GRADE, so it is told apart from the
    // entries of the sizes.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_A FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1 AND TRANSACAO = 'IMPLANTAÇÃO DE SALDO'").arg(p))
                  .value<Decimal>(),
              D("29"));
}

TEST_F(CadastroProduto, IndividualSizesBecomeProductsInOneTransaction)
{
    novoValido(QStringLiteral("CAMISA"));
    // The photo and the barcode are set so that the checks below can show that the new products do
    // not inherit them.
    cad->Definir(QStringLiteral("FOTO"), QByteArray("jpeg"));
    cad->Definir(QStringLiteral("CODBARRA"), QStringLiteral("7891000100103"));
    ASSERT_EQ(cad->Gravar(), TResultadoGravacao::Gravado);
    const int pai = cad->Codigo();
    const QString ref = valor(QStringLiteral("SELECT REFERENCIA FROM PRODUTO WHERE CODIGO = %1").arg(pai)).toString();

    // A failure on the last size leaves no product and no stock entry from any size.
    int feitos = 0;
    // Called once for each size. Throwing on the second call means that P has already been made
    // and has to be undone together with M.
    cad->AposEtapa = [&](const QString &etapa) {
        if (etapa == QLatin1String("individual") && ++feitos == 2)
            throw std::runtime_error("falha injetada");
    };
    EXPECT_THROW(cad->GerarProdutosPorTamanho({QStringLiteral("P"), QStringLiteral("M")}, D("3")), std::runtime_error);
    // The one product left is the source, which was saved before the sizes were asked for.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0);
    cad->AposEtapa = nullptr;

    // The same call without the failure. The codes come back in the order of the sizes, which the
    // loop below relies on.
    const QVector<int> novos = cad->GerarProdutosPorTamanho({QStringLiteral("P"), QStringLiteral("M")}, D("3"));
    ASSERT_EQ(novos.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const int c = novos[i];
        EXPECT_NE(c, pai);
        db::Query q(dados->Conexao);
        q.exec(QStringLiteral("SELECT MEDIDAS, CODBARRA, DESCRICAO, NCM, PR_VENDA, QTD_ATUAL, GRADE, REFERENCIA, FOTO FROM PRODUTO WHERE CODIGO = %1").arg(c));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.field(0).asString().trimmed(), i == 0 ? QStringLiteral("P") : QStringLiteral("M"));
        // Each size gets an internal barcode made from its own code, since the source's code held
        // by two rows would be refused.
        EXPECT_EQ(q.field(1).asString().trimmed(), catalogo::CodigoBarrasInterno(c)) << "its own code, not the source's";
        EXPECT_EQ(q.field(2).asString().trimmed(), QStringLiteral("CAMISA"));
        EXPECT_EQ(q.field(3).asString().trimmed(), QStringLiteral("10063021"));
        EXPECT_EQ(q.field(4).asDecimal(), D("8.00"));
        EXPECT_EQ(q.field(5).asDecimal(), D("3"));
        EXPECT_EQ(q.field(6).asString().trimmed(), QStringLiteral("N"));
        EXPECT_EQ(q.field(7).asString().trimmed(), ref.trimmed()) << "the sizes share the source's reference";
        EXPECT_TRUE(q.field(8).isNull()) << "the photo is not copied";
        q.close();
        // Ends the transaction this query read in, before the helper reads again.
        dados->Conexao.commit();
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD_A FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1 AND TRANSACAO = 'IMPLANTAÇÃO DE SALDO GRADE'").arg(c))
                      .value<Decimal>(),
                  D("3"));
    }
    EXPECT_EQ(saldo(pai), Decimal()) << "the source product is not touched";

    // The validator's refusal writes nothing.
    cad->Definir(QStringLiteral("NCM"), QStringLiteral("00000000"));
    // The NCM was changed only in the open record, and that is what the validator looks at. The
    // count below stays at 3: the source, P and M.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    EXPECT_TRUE(cad->GerarProdutosPorTamanho({QStringLiteral("G")}, D("1")).isEmpty());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 3);
}

TEST_F(CadastroProduto, ReplicatedTaxationLeavesIdentityPriceAndStock)
{
    produto({.codigo = 5});
    sql(QStringLiteral("UPDATE PRODUTO SET NCM = '22030000', CCLASSTRIB = '000001', CFOP_DEVOLUCAO = '1202', DESCRICAO = 'CERVEJA' WHERE CODIGO = 5"));
    novoValido(QStringLiteral("ARROZ"));
    // Product 99 does not exist, and -1 says so, apart from the count given when there is a
    // source.
    EXPECT_EQ(cad->ReplicarTributacaoDe(99), -1);
    EXPECT_EQ(cad->ReplicarTributacaoDe(5), 75);
    // The NCM set by novoValido has been overwritten, while the description and the price below
    // are still those typed. Nothing was saved, so the change is only in the open record.
    EXPECT_EQ(cad->Texto(QStringLiteral("NCM")), QStringLiteral("22030000"));
    EXPECT_EQ(cad->Texto(QStringLiteral("CFOP_DEVOLUCAO")).trimmed(), QStringLiteral("1202"));
    EXPECT_EQ(cad->Texto(QStringLiteral("DESCRICAO")), QStringLiteral("ARROZ"));
    EXPECT_EQ(cad->Numero(QStringLiteral("PR_VENDA")), D("8.00"));
}

TEST_F(CadastroProduto, PhotoToTheActiveProductsOfTheSameReference)
{
    for (int c : {1, 2, 3, 4})
        produto({.codigo = c});
    // Product 4 stays out of the reference and product 3 is made inactive. That leaves product 2
    // as the only other one that may receive the photo.
    sql(QStringLiteral("UPDATE PRODUTO SET REFERENCIA = 'R1' WHERE CODIGO IN (1, 2, 3)"));
    sql(QStringLiteral("UPDATE PRODUTO SET ATIVO = 'N' WHERE CODIGO = 3"));
    ASSERT_TRUE(cad->Abrir(1));
    cad->Definir(QStringLiteral("FOTO"), QByteArray("jpeg"));
    EXPECT_EQ(cad->FotoNaReferencia(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT FOTO FROM PRODUTO WHERE CODIGO = 2")).toByteArray(), QByteArray("jpeg"));
    // The one row with a photo is product 2. Product 1, the open one, has it only in its record
    // until it is saved.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE FOTO IS NOT NULL")), 1) << "not the inactive one, nor another reference";
}

} // namespace

namespace {

TEST_F(CadastroProduto, PackagingsCheckedAndSavedWithAUniqueAuxiliaryCode)
{
    produto({.codigo = 1});
    produto({.codigo = 2});
    sql(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7891000100103' WHERE CODIGO = 2"));
    produtos::TEmbalagens emb(*dados);
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    QString campo;
    // texto is the dialog expected and campo the name of the box at fault, which Gravar hands back
    // through its last argument.
    struct Recusa {
        const char *embalagem, *quantidade, *preco, *auxiliar, *texto, *campo;
    };
    // Quantity and price go in as typed text, so "x" reaches the check as an invalid number and is
    // told apart from 0. In the last row the code belongs to product 2 and has blanks around it;
    // the dialog names that product.
    const Recusa recusas[] = {
        {"", "1", "", "", "Informe a embalagem.", "embalagem"},
        {"FD", "0", "", "", "A quantidade deve ser maior que zero.", "quantidade"},
        {"FD", "x", "", "", "Quantidade inválida.", "quantidade"},
        {"FD", "1", "-1", "", "Preço inválido.", "preco"},
        {"FD", "1", "", " 7891000100103 ", "Já existe produto cadastrado com este CÓDIGO DE BARRAS!\n2 - PRODUTO 2", "auxiliar"},
    };
    for (const Recusa &r : recusas) {
        TDialogo::LimparPedidos();
        produtos::TEmbalagem e;
        e.Produto = 1;
        e.Empresa = 1;
        e.Embalagem = QString::fromUtf8(r.embalagem);
        e.Auxiliar = QString::fromUtf8(r.auxiliar);
        // A refusal returns 0, which is never a packaging's code here, and shows a single dialog.
        EXPECT_EQ(emb.Gravar(e, QString::fromUtf8(r.quantidade), QString::fromUtf8(r.preco), campo), 0) << r.texto;
        ASSERT_EQ(TDialogo::Pedidos().size(), 1);
        EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QString::fromUtf8(r.texto));
        EXPECT_EQ(campo, QLatin1String(r.campo));
    }
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM EMBALAGEM")), 0);

    // A blank auxiliary code is drawn again while the draw is in use.
    sql(QStringLiteral("INSERT INTO EMBALAGEM (CODIGO, FK_CODPRO, EMBALAGEM, AUXILIAR, QUANTIDADE, FK_EMPRESA, ATIVO) VALUES (7, 2, 'CX', "
                       "'1111111111', 6, 1, 'S')"));
    // The first draw is already held by packaging 7, so a second one has to be made. There is no
    // third, as the list would then be empty.
    QStringList sorteios{QStringLiteral("1111111111"), QStringLiteral("2222222222")};
    emb.Sorteio = [&] { return sorteios.takeFirst(); };
    produtos::TEmbalagem e;
    e.Produto = 1;
    e.Empresa = 1;
    e.Embalagem = QStringLiteral("caixa");
    // The quantity accepts a decimal comma, so "2,5" is 2.5. An empty price is accepted and stored
    // as 0.
    const int codigo = emb.Gravar(e, QStringLiteral("2,5"), QString(), campo);
    EXPECT_EQ(codigo, 8);
    const auto lista = emb.Listar(1, 1);
    ASSERT_EQ(lista.size(), 1);
    // "caixa" is stored in capitals and cut to three letters.
    EXPECT_EQ(lista[0].Embalagem, QStringLiteral("CAI"));
    EXPECT_EQ(lista[0].Auxiliar, QStringLiteral("2222222222"));
    EXPECT_EQ(lista[0].Quantidade, D("2.5"));
    EXPECT_EQ(lista[0].Preco, Decimal());
    // Its own code does not refuse it when edited; another product now cannot take it.
    e = lista[0];
    // The returned code is still 8, so the same row was changed and no new one was made.
    EXPECT_EQ(emb.Gravar(e, QStringLiteral("3"), QStringLiteral("9,90"), campo), 8);
    novoValido(QStringLiteral("FARDO"));
    cad->Definir(QStringLiteral("CODBARRA"), QStringLiteral("2222222222"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(cad->Gravar(), TResultadoGravacao::Recusado);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    // The text names the packaging that holds the code, since the conflict is not with a product's
    // own barcode.
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.endsWith(QStringLiteral("(embalagem 8)"))) << TDialogo::Pedidos().last().Texto.toStdString();
    // Turning the packaging off keeps its row: it still comes back from the list, with Ativo
    // false.
    emb.MudarSituacao(8, false);
    EXPECT_FALSE(emb.Listar(1, 0)[0].Ativo);
}

} // namespace

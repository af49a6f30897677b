// The NF-e (model 55) of a sale: the checks before anything is written, the CFOP choice,
// kit explosion numbering, the payment data of the largest row, the initial-number collision,
// and a failure half-way that leaves no note and the number free.
#include "payment/NFeVenda.h"
#include "tests/payment/Apoio.h"

using namespace fechamento;
using apoio_fpg::D;
using apoio_fpg::inserir;

namespace {

// Seeds a small shop in a test database, builds sales with `vendaCompleta`, runs `TNFeVenda` on
// them and reads the resulting tables back. The seed is chosen so that every CFOP source gives a
// different code, which lets an assertion tell which one was used. The helpers commit what they
// write, and each test then follows check, draft or failure through the NFE_MASTER and NFE_DETALHE
// rows. Steps inside a test build on each other, so their order matters.
class NFeVenda : public apoio_fpg::FixtureFechamento {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the statements below use its connection and
        // update its company row.
        FixtureFechamento::SetUp();
        // The company's codes, 5102 and 6108, are the fallbacks. With USAR_NUMERO_INICIAL at 'N',
        // N_INICIAL_NFE forces no restart until a test turns it on.
        sql("UPDATE EMPRESA SET NFE_SERIE = 1, N_INICIAL_NFE = 1, USAR_NUMERO_INICIAL = 'N', CFOP = '5102', CFOP_EXTERNO = '6108'");
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        // The default consumer has no document or address, so a sale to it can't identify a buyer.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR"}, {"CLI", "S"}});
        pessoa(2, "SC", "12345678909");
        pessoa(3, "PR", "11444777000161");
        // The products cover the CFOP cases: 10 has its own code for both destinations, 11 has
        // none, and 12 has only the internal one.
        produto(10, "CAMISETA", "5405", 6102);
        produto(11, "BERMUDA", "", 0);
        produto(12, "MEIA", "5102", 0);
        produto(20, "KIT PRESENTE", "5102", 0);
        // Marks product 20 as a kit to be exploded on the note. Its parts come from the
        // VENDAS_COMPOSICAO rows of each sale, not from the product.
        sql("UPDATE PRODUTO SET EXPLODIR_NF = 'S', COMPOSICAO = 'S' WHERE CODIGO = 20");
        forma(901, "DINHEIRO", "D");
        forma(902, "CARTAO DEBITO", "E");
    }
    void sql(const char *s)
    {
        c().execute(QString::fromUtf8(s));
        c().commit();
    }
    void pessoa(int codigo, const char *uf, const char *doc)
    {
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", codigo}, {"RAZAO", "CLIENTE"}, {"CLI", "S"}, {"CNPJ", doc}, {"UF", uf},
                                                {"ISENTO", "1"}, {"ENDERECO", "RUA A"}, {"NUMERO", "10"}, {"BAIRRO", "CENTRO"},
                                                {"CEP", "88500000"}, {"MUNICIPIO", "LAGES"}, {"CODMUN", 4209300}});
        c().commit();
    }
    void produto(int codigo, const char *descricao, const char *cfop, int externo)
    {
        // An `externo` of 0 is stored as NULL, meaning no outside CFOP, while an empty `cfop` is
        // stored as an empty string.
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", descricao},
                                                 {"PR_VENDA", D("10.00")}, {"ATIVO", "S"}, {"CFOP", cfop}, {"TIPO", "00-MERCADORIA"},
                                                 {"CSTICMS", "0102"}, {"CSOSN", "102"}, {"CSTS", "49"}, {"UNIDADE", "UN"},
                                                 {"CFOP_EXTERNO", externo > 0 ? QVariant(externo) : QVariant()}});
        c().commit();
    }
    // Shirt (variant 70), the kit of three, a bermuda; paid 60.00 by debit card and 40.00 cash.
    void vendaCompleta(int v, int cliente)
    {
        // Discount and surcharge cancel out, 100.00 - 5.00 + 5.00, so the total still equals the
        // item sum of 10 + 60 + 30.
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", v}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"ID_CLIENTE", cliente},
                                                      {"SUBTOTAL", D("100.00")}, {"DESCONTO", D("5.00")}, {"ACRESCIMO", D("5.00")},
                                                      {"TOTAL", D("100.00")}, {"FK_USUARIO", 7}});
        // Keys are derived from the sale number: sale 1 gets items 11 to 13 and sale 2 gets 21 to
        // 23, so both can exist in one test.
        auto item = [&](int cod, int n, int prod, const char *total, int grade) {
            inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", cod}, {"FKVENDA", v}, {"ITEM", n}, {"ID_PRODUTO", prod}, {"QTD", D("1")},
                                                           {"PRECO", D(total)}, {"VALOR_ITEM", D(total)}, {"VDESCONTO", D("0")},
                                                           {"TOTAL", D(total)}, {"FK_GRADE", grade > 0 ? QVariant(grade) : QVariant()}});
        };
        item(v * 10 + 1, 1, 10, "10.00", 70);
        item(v * 10 + 2, 2, 20, "60.00", 0);
        item(v * 10 + 3, 3, 11, "30.00", 0);
        // The three parts hang on the kit's item row, v * 10 + 2. Parts 10 and 11 are also sold as
        // items of their own, so the note must list those products twice.
        for (int k : {10, 11, 12})
            inserir(c(), QStringLiteral("VENDAS_COMPOSICAO"), {{"CODIGO", v * 100 + k}, {"FK_VENDA_DETALHE", v * 10 + 2}, {"ID_PRODUTO", k},
                                                              {"QTD", D("1")}});
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", v * 10 + 1}, {"VENDAS_MASTER", v}, {"ID_FORMA", 901}, {"TIPO", "D"}, {"VALOR", D("40.00")}});
        // The larger payment is inserted second, so code that simply took the first row would
        // report cash and fail the draft test.
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", v * 10 + 2}, {"VENDAS_MASTER", v}, {"ID_FORMA", 902}, {"TIPO", "E"}, {"VALOR", D("60.00")},
                                                   {"FEZ_TEF", "N"}, {"BANDEIRA", "VISA"}, {"CODIGOAUTORIZACAO", ""}});
        c().commit();
    }
    // Flattens each note item to "item:product:CFOP:variant:type" in item order, so one list
    // comparison checks numbering, order and content. A NULL variant reads as 0.
    QStringList itens(int nota)
    {
        QStringList r;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT ITEM, ID_PRODUTO, CFOP, COALESCE(FK_GRADE, 0), TIPO FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM"),
               {{QStringLiteral("N"), nota}});
        while (q.next())
            r << QStringLiteral("%1:%2:%3:%4:%5").arg(q.field(0).asInt()).arg(q.field(1).asInt()).arg(q.field(2).asString().trimmed())
                     .arg(q.field(3).asInt()).arg(q.field(4).asString().trimmed());
        c().commit();
        return r;
    }
    void TearDown() override
    {
        // The hook is static and outlives the test. One test stores a lambda that captures the
        // fixture, so it must be cleared before the fixture goes away.
        TNFeVenda::OnAbrirEditor = nullptr;
        FixtureFechamento::TearDown();
    }
};

} // namespace

TEST_F(NFeVenda, ChecksBeforeAnythingIsWritten)
{
    struct Caso {
        int cliente;
        const char *ajuste;
        TNFeVenda::TRecusa recusa;
    };
    // The cases are cumulative, since each update stays in force for those after it. The third
    // restores the document and breaks only the CEP, the fourth repairs the CEP and passes, and
    // the last clears FLAG_NFCE before setting FLAG_NFE. Reordering them changes the expected
    // refusals.
    const Caso casos[] = {
        {1, nullptr, TNFeVenda::TRecusa::ClienteNaoIdentificado},                                // the default consumer
        {2, "UPDATE PESSOA SET CNPJ = '12345678900' WHERE CODIGO = 2", TNFeVenda::TRecusa::ClienteNaoIdentificado}, // bad digit
        {2, "UPDATE PESSOA SET CNPJ = '12345678909', CEP = '885' WHERE CODIGO = 2", TNFeVenda::TRecusa::CadastroIncompleto},
        {2, "UPDATE PESSOA SET CEP = '88500000' WHERE CODIGO = 2", TNFeVenda::TRecusa::Nenhuma},
        {2, "UPDATE VENDAS_MASTER SET FLAG_NFCE = 'S' WHERE CODIGO = 1", TNFeVenda::TRecusa::JaTemNFCe},
        {2, "UPDATE VENDAS_MASTER SET FLAG_NFCE = 'N', FLAG_NFE = 'S' WHERE CODIGO = 1", TNFeVenda::TRecusa::JaTemNFe},
    };
    vendaCompleta(1, 1);
    for (const Caso &k : casos) {
        if (k.ajuste)
            sql(k.ajuste);
        // Sets the buyer on every round, because the sale was created for customer 1 and only the
        // first case wants that one.
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C WHERE CODIGO = 1"), {{QStringLiteral("C"), k.cliente}});
        c().commit();
        const TNFeVenda::TConferencia r = TNFeVenda(*dados, 1).Conferir();
        EXPECT_EQ(int(r.Recusa), int(k.recusa)) << (k.ajuste ? k.ajuste : "padrao");
    }
    // The last case left FLAG_NFE on. With both flags at 'N', only the NFCE_MASTER row inserted
    // next can cause the refusal.
    sql("UPDATE VENDAS_MASTER SET FLAG_NFE = 'N' WHERE CODIGO = 1");
    inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FK_VENDA", 1}, {"SITUACAO", "T"}, {"NUMERO", 5}});
    c().commit();
    const auto r = TNFeVenda(*dados, 1).Conferir();
    EXPECT_EQ(int(r.Recusa), int(TNFeVenda::TRecusa::JaTemNFCe)) << "an authorised NFC-e without the flag";
    EXPECT_EQ(r.Texto, QStringLiteral("Esta venda já possui NFCe emitida.\r\nNão é possível emitir NFe para a mesma venda."));
    // This also covers the case that passed: `Conferir` writes no note even when it refuses
    // nothing.
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")));
}

TEST_F(NFeVenda, DraftCopiesTheSaleWithCfopKitAndPayment)
{
    vendaCompleta(1, 3);   // customer in another state
    TNFeVenda nfe(*dados, 1);
    // Three sale items become five note items: the shirt is 1, the kit's parts are 2 to 4 and the
    // bermuda moves from 3 to 5. The kit itself gets no row.
    const int nota = nfe.PrepararNFe();
    // shirt: the product's own outside CFOP; kit components numbered on, without variant;
    // bermuda without CFOPs and the sock with only the internal 5102: never an internal code to
    // another state, the company's interstate CFOP in its place
    EXPECT_EQ(itens(nota), (QStringList{QStringLiteral("1:10:6102:70:0"), QStringLiteral("2:10:6102:0:0"), QStringLiteral("3:11:6108:0:0"),
                                        QStringLiteral("4:12:6108:0:0"), QStringLiteral("5:11:6108:0:0")}));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE FKNFE = :N AND QTD_MOVIDA = QTD"), {{QStringLiteral("N"), nota}}), 5)
        << "the sale moved the goods: the note records them as moved";
    db::Query q(c());
    q.exec(QStringLiteral("SELECT NUMERO, CFOP, TPPAG, TPINTEGRA, TPBANDEIRA, CNPJ_CARTAO, COALESCE(NUMERO_AUTORIZACAO, ''), CONSUMIDOR_FINAL, "
                          "TOTAL, SITUACAO, FKVENDA FROM NFE_MASTER WHERE CODIGO = :N"),
           {{QStringLiteral("N"), nota}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
    EXPECT_EQ(q.field(1).asInt(), 6108) << "the company's outside CFOP";
    EXPECT_EQ(q.field(2).asInt(), 3) << "debit card, the largest row";
    EXPECT_EQ(q.field(3).asInt(), 2) << "without TEF";
    EXPECT_EQ(q.field(4).asInt(), 0) << "Visa";
    EXPECT_FALSE(q.field(5).asString().trimmed().isEmpty()) << "acquirer from the brand";
    // The COALESCE in the query lets either NULL or an empty string pass.
    EXPECT_EQ(q.field(6).asString(), QString()) << "an empty authorisation stays empty";
    EXPECT_EQ(q.field(7).asString().trimmed(), QStringLiteral("S"));
    EXPECT_EQ(q.field(8).asDecimal(), D("100.00"));
    // A fresh draft has situation '1'. The editor check below turns on this value changing.
    EXPECT_EQ(q.field(9).asString().trimmed(), QStringLiteral("1"));
    q.close();
    c().commit();

    // the editor leaves it open: not issued; transmitted: issued
    TNFeVenda::OnAbrirEditor = [](TDados &, int, QWidget *) {};
    // An editor that does nothing leaves the situation at '1', so the review reports the note as
    // not issued.
    EXPECT_FALSE(nfe.AbrirNFeParaRevisao(nota));
    // The hook returns nothing, so its only way to signal transmission is the situation it commits
    // to the database.
    TNFeVenda::OnAbrirEditor = [this](TDados &, int n, QWidget *) {
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2' WHERE CODIGO = :N"), {{QStringLiteral("N"), n}});
        c().commit();
    };
    EXPECT_TRUE(nfe.AbrirNFeParaRevisao(nota));

    // same shirt to a customer of the company's state: the product's CFOP; header the company's
    vendaCompleta(2, 2);
    // Only the buyer's state differs from the first draft, so the shirt moves from 6102 to 5405
    // and the header from 6108 to 5102.
    const int outra = TNFeVenda(*dados, 2).PrepararNFe();
    EXPECT_EQ(itens(outra).first(), QStringLiteral("1:10:5405:70:0"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CFOP FROM NFE_MASTER WHERE CODIGO = :N"), {{QStringLiteral("N"), outra}}).toInt(), 5102);
}

TEST_F(NFeVenda, AFailureLeavesNoNoteAndTheNumberFree)
{
    vendaCompleta(1, 2);
    TNFeVenda nfe(*dados, 1);
    // Throwing at item 3 rather than at the first one lets the work start, so the empty tables
    // checked below prove an undo.
    nfe.AntesDoItem = [](int item) {
        if (item == 3)
            throw std::runtime_error("falha injetada no item");
    };
    EXPECT_THROW(nfe.PrepararNFe(), std::runtime_error);
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")));
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")));
    // The same object is reused, so the hook must be removed or the second attempt would throw
    // again. Its success shows that a failed attempt doesn't spoil the object.
    nfe.AntesDoItem = nullptr;
    nfe.PrepararNFe();
    // Reading NUMERO without a filter works because exactly one note exists at this point.
    EXPECT_EQ(1, conta(QStringLiteral("SELECT NUMERO FROM NFE_MASTER"))) << "the number of the failed note was given back";

    // a restart at an initial number already used: refused, nothing written, the restart kept
    sql("UPDATE EMPRESA SET USAR_NUMERO_INICIAL = 'S', N_INICIAL_NFE = 1");
    vendaCompleta(2, 2);
    try {
        TNFeVenda(*dados, 2).PrepararNFe();
        // Reached only if the used number was accepted. The handler takes any standard exception,
        // so the exact text is what proves the right refusal.
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("O Numero Inicial da NFe (1) ja existe na serie 1. Ajuste o Numero Inicial antes de reiniciar."));
    }
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")));
    // Only the number changes here. The draft below gets 100 because the refused attempt left
    // USAR_NUMERO_INICIAL at 'S'.
    sql("UPDATE EMPRESA SET N_INICIAL_NFE = 100");
    const int nota = TNFeVenda(*dados, 2).PrepararNFe();
    EXPECT_EQ(100, conta(QStringLiteral("SELECT NUMERO FROM NFE_MASTER WHERE CODIGO = :N"), {{QStringLiteral("N"), nota}}));
    // A successful restart switches itself off, otherwise the next note would ask for 100 again
    // and be refused.
    EXPECT_EQ(QStringLiteral("N"), c().scalar(QStringLiteral("SELECT USAR_NUMERO_INICIAL FROM EMPRESA WHERE CODIGO = 1")).toString().trimmed());
}

// Import into the open sale: the list's badges and counts, the rules of each document kind,
// and one transaction per import.
#include "tests/checkout/Apoio.h"

#include "checkout/ImportacaoVuk.h"
#include "core/data/Dados.h"

#include <QThread>
#include <thread>

using namespace vuk_teste;
using db::Decimal;
using vuk::TImportacaoVuk;
using vuk::TTipoImportacao;

// Checks that a saved sale, a quotation or a tolvisa is brought into the till's open sale whole or
// not at all, and that the list shows the right badge, count and total for it. The first two tests
// call plain functions; the others run against a database through one fixture, which opens a till,
// starts an empty sale and builds the importer on both. A test writes its documents with the
// fixture's helpers, runs the import, then reads back the rows and the dialogs shown. Quotations
// and tolvisas need an open sale without lines, so tests that import several in a row delete the
// lines in between.
TEST(ImportacaoLista, SeloDeCadaVenda)
{
    struct Caso { const char *situacao, *obs; int nfce; const char *texto; unsigned cor; };
    // The state letter decides first, then the note or the invoice number refines it: G with the
    // hold note is EM ESPERA instead of GRAVADA, X with it is EM USO instead of RESERVADA, and F
    // with a number other than 0 is NFCe EMITIDA instead of FINALIZADA. The X case has text before
    // the hold note, so the note must be found inside the text as well as at its start. An unknown
    // letter gives an empty text and colour 0.
    const Caso casos[] = {
        {"C", "", 0, "CANCELADA", 0xDC3545},          {"G", "ESPERA VUK: MESA 4", 0, "EM ESPERA", 0x0D6EFD},
        {"G", "", 0, "GRAVADA", 0x0D6EFD},             {"X", "x ESPERA VUK: JOAO", 0, "EM USO", 0xB98900},
        {"X", "", 0, "RESERVADA", 0x6C757D},           {"F", "", 123, "NFCe EMITIDA", 0x9553DB},
        {"F", "", 0, "FINALIZADA", 0x198754},          {"Z", "", 0, "", 0},
    };
    for (const Caso &c : casos) {
        const vuk::TStatusVenda s = vuk::StatusEspera(QString::fromLatin1(c.situacao), QString::fromLatin1(c.obs), c.nfce);
        EXPECT_EQ(s.Texto, QString::fromLatin1(c.texto)) << c.situacao << c.obs;
        EXPECT_EQ(s.Cor, c.cor) << c.texto;
    }
}

// Only a count of exactly 1 takes the singular; 0 takes the plural. The thousands point repeats
// every three digits, so 1234567 reads 1.234.567.
TEST(ImportacaoLista, RotuloDaContagem)
{
    EXPECT_EQ(vuk::RotuloContagem(1, TTipoImportacao::Orcamento), QString::fromUtf8("1 orçamento na lista"));
    EXPECT_EQ(vuk::RotuloContagem(1234, TTipoImportacao::Orcamento), QString::fromUtf8("1.234 orçamentos na lista"));
    EXPECT_EQ(vuk::RotuloContagem(0, TTipoImportacao::Pedido), QStringLiteral("0 pedidos na lista"));
    EXPECT_EQ(vuk::RotuloContagem(1234567, TTipoImportacao::Tolvisa), QStringLiteral("1.234.567 tolvisas na lista"));
}

namespace {

// Each test gets a fresh fixture object, so the open sale, the supervisor's answer and the request
// counter start anew. The helpers commit what they write, which lets a second terminal on its own
// connection see the documents too.
class Importacao : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Item tables are emptied before their masters, the order a foreign key between them would
        // demand. The tests use fixed document codes, so leftover rows would mix with their own.
        for (const char *t : {"ORCAMENTO_ITEM", "ORCAMENTO", "TOLVISA_DETALHE", "TOLVISA_MASTER"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // Batch 7 differs on purpose from the batch 3 that vendaSalva writes: a sale taken over by
        // this till shows 7 in estado, an untouched one still shows 3.
        tillAberto(7);
        dados->tela = QStringLiteral("VUK");
        venda->VendaExiste();
        atual = venda->Venda;
        // A fatal failure here in SetUp makes the framework skip the test body, so no test runs
        // without an open sale.
        ASSERT_GT(atual, 0);
        imp = std::make_unique<TImportacaoVuk>(*dados, *venda);
        // Stands in for the supervisor's password prompt. It reads supervisorLibera at the moment
        // of the call, so a test may change the answer after SetUp, and it counts each request so
        // that tests can also prove nobody was asked.
        imp->Autorizar = [this](const QString &) { ++pedidosSupervisor; return supervisorLibera; };
    }

    // A sale of another moment (state, company, till) with a till movement of its money.
    void vendaSalva(int codigo, const char *situacao, int empresa = 1, int caixa = 1, const QDate &data = QDate::currentDate())
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                       {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("FK_CAIXA"), caixa},
                       {QStringLiteral("DATA_EMISSAO"), data}, {QStringLiteral("TOTAL"), V("10.00")},
                       {QStringLiteral("TELA"), QStringLiteral("VUK")}, {QStringLiteral("LOTE"), 3}});
        // Code 9000 + codigo gives each sale a movement of its own, for example 9601 for sale 601.
        // The amount equals the sale's TOTAL, and estado counts these rows to tell whether the
        // money was reversed.
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), 9000 + codigo}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("LOTE"), 3},
                       {QStringLiteral("ENTRADA"), V("10.00")}, {QStringLiteral("SAIDA"), V("0")}});
        c().commit();
    }
    // The parameter venda is a sale's code and hides the fixture's sale object of the same name
    // inside this helper.
    void nfce(int venda, const char *situacao, int numero = 55)
    {
        // Adding the number of invoices already stored keeps codes apart even for two invoices of
        // one sale: sale 120 gets 1200 when the table is empty and 1201 when it holds one row.
        inserirMinimo(c(), QStringLiteral("NFCE_MASTER"),
                      {{QStringLiteral("CODIGO"), venda * 10 + int(c().scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")).toInt())},
                       {QStringLiteral("FK_VENDA"), venda}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                       {QStringLiteral("NUMERO"), numero}});
        c().commit();
    }
    // Packs state, till, batch and number of till movements into one text, so a single comparison
    // shows whether anything moved: F/1/3/1 is a finished sale of till 1, batch 3, with its
    // movement in place. The COALESCE calls matter because one NULL in a concatenation would make
    // the whole text NULL.
    QString estado(int codigo)
    {
        return valor(QStringLiteral("SELECT SITUACAO || '/' || COALESCE(FK_CAIXA, 0) || '/' || COALESCE(LOTE, 0) || '/' || "
                                    "(SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FKVENDA = :C) FROM VENDAS_MASTER WHERE CODIGO = :C"),
                     {{QStringLiteral("C"), codigo}})
            .toString();
    }
    // The header's TOTAL is always 100.00 and every line carries a discount of 1.00, whatever the
    // items add up to. The sale's expected figures therefore have to come from the imported lines
    // and the header's discount, not from the stored total.
    void orcamento(int codigo, std::initializer_list<std::tuple<int, const char *, const char *>> itens, const char *desconto = "0")
    {
        inserirMinimo(c(), QStringLiteral("ORCAMENTO"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                       {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("CLIENTE"), QStringLiteral("MARIA")}, {QStringLiteral("FKVENDEDOR"), 3},
                       {QStringLiteral("OBS"), QStringLiteral("ENTREGAR NA SEGUNDA")}, {QStringLiteral("DESCONTO"), V(desconto)},
                       {QStringLiteral("TOTAL"), V("100.00")}});
        // A braced list is evaluated from left to right, so ++n in CODIGO has already run when
        // ITEM reads n. The second line of quotation 30 gets code 3002 and item 2; moving ITEM
        // ahead of CODIGO would number the lines from 0.
        int n = 0;
        for (const auto &[produto, qtd, preco] : itens)
            inserirMinimo(c(), QStringLiteral("ORCAMENTO_ITEM"),
                          {{QStringLiteral("CODIGO"), codigo * 100 + ++n}, {QStringLiteral("FK_ORCAMENTO"), codigo},
                           {QStringLiteral("ITEM"), n}, {QStringLiteral("FK_PRODUTO"), produto}, {QStringLiteral("QTD"), V(qtd)},
                           {QStringLiteral("PRECO"), V(preco)}, {QStringLiteral("DESCONTO"), V("1.00")},
                           {QStringLiteral("DESCRICAO"), QStringLiteral("ITEM %1").arg(n)}});
        c().commit();
    }
    // Same pattern as orcamento, with a fixed discount of 2.00 in the header, 0.50 on each line
    // and client 0. Two lines add up to 1.00, not 2.00, so the header's discount has to be shared
    // out again on import.
    void tolvisa(int codigo, std::initializer_list<std::tuple<int, const char *, const char *>> itens)
    {
        inserirMinimo(c(), QStringLiteral("TOLVISA_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                       {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), QDate::currentDate()},
                       {QStringLiteral("FK_VENDEDOR"), 4}, {QStringLiteral("ID_CLIENTE"), 0}, {QStringLiteral("DESCONTO"), V("2.00")},
                       {QStringLiteral("TOTAL"), V("50.00")}});
        int n = 0;
        for (const auto &[produto, qtd, preco] : itens)
            inserirMinimo(c(), QStringLiteral("TOLVISA_DETALHE"),
                          {{QStringLiteral("CODIGO"), codigo * 100 + ++n}, {QStringLiteral("FK_TOLVISA"), codigo},
                           {QStringLiteral("ITEM"), n}, {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), V(qtd)},
                           {QStringLiteral("PRECO"), V(preco)}, {QStringLiteral("VDESCONTO"), V("0.50")},
                           {QStringLiteral("SITUACAO"), QStringLiteral("F")}});
        c().commit();
    }
    // Gives one text per line of the sale the fixture opened, in item order:
    // 1|2|3.000|20.00|60.00|5.00|55.00 is item 1, product 2, quantity 3, price 20.00, value 60.00,
    // discount 5.00, total 55.00. The commit ends the transaction the read ran in.
    QStringList itensDaVenda()
    {
        QStringList r;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"),
               {{QStringLiteral("V"), atual}});
        while (q.next()) {
            QStringList campos;
            for (int i = 0; i < 7; ++i)
                campos << q.field(i).asString();
            r << campos.join(QLatin1Char('|'));
        }
        c().commit();
        return r;
    }
    // There is no WHERE, so the rule changes for every company row. Tests call this after the
    // importer was built and expect the new value to count at the next import.
    void bloqueio(bool s)
    {
        sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = :S"), {{QStringLiteral("S"), s ? QStringLiteral("S") : QStringLiteral("N")}});
    }

    // Code of the sale opened in SetUp. It is not updated when ImportarVenda makes another sale
    // the open one; venda->Venda is.
    int atual = 0;
    std::unique_ptr<TImportacaoVuk> imp;
    bool supervisorLibera = false;
    int pedidosSupervisor = 0;
};

} // namespace

// The typed text is trimmed and must match the start of the code: 12, 120 and 1234 qualify, while
// 312 only contains it. Sale 125 drops out for its company and 126 for its date, but 1234 stays
// although it belongs to till 2. The highest code comes first.
TEST_F(Importacao, ListaSoAsVendasDaEmpresaPeloComecoDoNumero)
{
    vendaSalva(12, "G");
    vendaSalva(120, "F");
    nfce(120, "A", 77);
    vendaSalva(1234, "X", 1, 2);
    vendaSalva(312, "G");
    vendaSalva(125, "G", 2);
    vendaSalva(126, "G", 1, 1, QDate::currentDate().addDays(-3));
    const auto linhas = imp->Listar(TTipoImportacao::Pedido, QStringLiteral(" 12 "), QDate::currentDate(), QDate::currentDate());
    QStringList codigos;
    for (const auto &l : linhas)
        codigos << QStringLiteral("%1:%2").arg(l.Codigo).arg(l.Status.Texto);
    EXPECT_EQ(codigos, QStringList({"1234:RESERVADA", "120:NFCe EMITIDA", "12:GRAVADA"}));
    // The count has to follow the same filter as the list: three sales of 10.00 give 30.00.
    const auto n = imp->Contar(TTipoImportacao::Pedido, QStringLiteral("12"), QDate::currentDate(), QDate::currentDate());
    EXPECT_TRUE(n.Ok);
    EXPECT_EQ(n.Quantidade, 3);
    EXPECT_EQ(n.Total, D("30.00"));
    // Another company's sale is refused even when asked for by its code.
    EXPECT_THROW(imp->ImportarVenda(125), vuk::TErroVuk);
    EXPECT_EQ(estado(125), QStringLiteral("G/1/3/1"));
}

TEST_F(Importacao, VendaSegundoANfceESituacao)
{
    // All these sales are finished, so each accepted one needs a supervisor's consent; granting it
    // leaves the invoice's state as the only reason for a refusal.
    supervisorLibera = true;
    struct Caso { const char *nfce; bool aceita; };
    // Only an invoice in state A blocks the import; the other letters and a blank state let the
    // sale come back.
    const Caso casos[] = {{"A", false}, {"G", true}, {"O", true}, {"R", true}, {"D", true}, {" ", true}};
    int codigo = 500;
    for (const Caso &caso : casos) {
        vendaSalva(++codigo, "F");
        nfce(codigo, caso.nfce);
        if (!caso.aceita) {
            try {
                imp->ImportarVenda(codigo);
                // Reached only if the import did not throw. FAIL also returns from the test, so
                // the remaining cases do not run after it.
                FAIL();
            } catch (const vuk::TErroVuk &e) {
                EXPECT_EQ(e.Texto, QString::fromUtf8("Já existe NFC-e gerada para esta venda!"));
            }
            EXPECT_EQ(estado(codigo), QStringLiteral("F/1/3/1"));
            continue;
        }
        EXPECT_TRUE(imp->ImportarVenda(codigo)) << caso.nfce;
        EXPECT_EQ(estado(codigo), QStringLiteral("X/1/7/0")) << "this till and batch, its money reversed";
        // Importing a saved sale copies no lines: the saved sale itself becomes the till's open
        // sale.
        EXPECT_EQ(venda->Venda, codigo);
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Pronto|Importação realizada com sucesso!"));
    }
    // Six cases but five requests: the sale with the issued invoice is refused before anyone is
    // asked.
    EXPECT_EQ(pedidosSupervisor, 5);
}

TEST_F(Importacao, VendaFinalizadaSemSupervisorEOutrasRecusas)
{
    vendaSalva(601, "F");
    supervisorLibera = false;
    // A supervisor's refusal is an ordinary false, whereas the sale's own state or owner, as with
    // 602 and 603 below, raises TErroVuk.
    EXPECT_FALSE(imp->ImportarVenda(601));
    EXPECT_EQ(pedidosSupervisor, 1);
    EXPECT_EQ(estado(601), QStringLiteral("F/1/3/1")) << "nothing reversed or moved";

    // A supervisor logged in needs nobody else.
    dados->eSupervisor = true;
    EXPECT_TRUE(imp->ImportarVenda(601));
    EXPECT_EQ(pedidosSupervisor, 1);
    // Switched back so that the last two imports prove that states G and X need no consent by
    // themselves, not because a supervisor is logged in.
    dados->eSupervisor = false;

    // Reserved at till 2, so till 1 may not take it; its till, batch and movement must stay as
    // they are.
    vendaSalva(602, "X", 1, 2);
    EXPECT_THROW(imp->ImportarVenda(602), vuk::TErroVuk);
    EXPECT_EQ(estado(602), QStringLiteral("X/2/3/1"));
    vendaSalva(603, "C");
    try {
        imp->ImportarVenda(603);
        FAIL();
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QString::fromUtf8("Não é possível importar Pedido Cancelado"));
    }
    // Held and own reserved sales come without asking (an import clears the till's other
    // empty reserved sales, so the reserved one goes first).
    vendaSalva(604, "G");
    vendaSalva(605, "X", 1, 1);
    EXPECT_TRUE(imp->ImportarVenda(605));
    EXPECT_TRUE(imp->ImportarVenda(604));
    EXPECT_EQ(pedidosSupervisor, 1);
}

TEST_F(Importacao, OrcamentoComEstoqueBloqueado)
{
    produto(1, "10.00", "1");
    produto(2, "20.00", "50");
    // Product 1 asks for 2 with 1 in stock, and a quotation line that does not fit is left out
    // whole, not cut. Product 2 comes with 3 x 20.00 = 60.00 and is renumbered as item 1.
    orcamento(30, {{1, "2", "10.00"}, {2, "3", "20.00"}}, "5.00");
    bloqueio(true);
    ASSERT_TRUE(imp->ImportarOrcamento(30));
    // Searched among all the dialogs because the success message comes after this warning and is
    // the last one.
    EXPECT_TRUE(dialogos->textos.contains(QString::fromUtf8(
        "Atenção|Produto: PRODUTO 1\r\nEstoque Atual: 1,00\r\nQuantidade no Orçamento: 2,00\r\nNão tem estoque suficiente.")));
    // the line that came carries the quotation's whole discount, as the header does
    EXPECT_EQ(itensDaVenda(), QStringList({"1|2|3.000|20.00|60.00|5.00|55.00"}));
    // The percentage is worked out on the lines that came: 5.00 of 60.00 is 8.33, and 55.00 is
    // left to pay.
    EXPECT_EQ(valor(QStringLiteral("SELECT SUBTOTAL || '/' || DESCONTO || '/' || TOTAL || '/' || PERCENTUAL || '/' || FKORCAMENTO || '/' || "
                                   "FK_VENDEDOR || '/' || ID_CLIENTE || '/' || OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :V"),
                    {{QStringLiteral("V"), atual}}).toString(),
              QStringLiteral("60.00/5.00/55.00/8.33/30/3/1/ENTREGAR NA SEGUNDA"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = 30")).toString(), QStringLiteral("I"));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Pronto|Importação realizada com sucesso!"));

    // The sale now has items: the next import is refused.
    orcamento(31, {{2, "1", "20.00"}});
    EXPECT_FALSE(imp->ImportarOrcamento(31));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Atenção! Não é possível importar ORÇAMENTO.\r+ Venda atual possui ITENS cadastrados!"));
    EXPECT_FALSE(imp->ImportarOrcamento(99));
}

TEST_F(Importacao, OrcamentoSemNenhumItemPossivelFicaComoEstava)
{
    produto(1, "10.00", "1");
    orcamento(32, {{1, "2", "10.00"}}, "5.00");
    bloqueio(true);
    // With no line left to bring, the import returns false and the quotation stays F and unlinked,
    // which is what lets the same document be imported further down once the block is off.
    EXPECT_FALSE(imp->ImportarOrcamento(32));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Sem produtos para serem importados.\r\nImportação não efetuada."));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = 32")).toString(), QStringLiteral("F"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COALESCE(FKORCAMENTO, 0) || '/' || COALESCE(DESCONTO, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                    {{QStringLiteral("V"), atual}}).toString(),
              QStringLiteral("0/0.00"));
    // Without the block the whole quantity comes.
    bloqueio(false);
    EXPECT_TRUE(imp->ImportarOrcamento(32));
    EXPECT_EQ(itensDaVenda(), QStringList({"1|1|2.000|10.00|20.00|5.00|15.00"}));
}

// The quotation's discount goes to the header and its lines agree with it: lines that already
// carry their shares keep them; otherwise the discount is spread over them by value (the rest
// on the last line), never beyond what they are worth.
TEST_F(Importacao, OrcamentoDescontoNoCabecalhoENosItens)
{
    produto(2, "20.00", "50");
    // Lines are worth 10.00 and 20.00 and carry 1.00 each. A header discount of 2.00 equals their
    // sum, so they keep it. 6.00 splits by value into 2.00 and 4.00. 1.00 gives 0.33 and the last
    // line takes the remaining 0.67. 45.00 is held to the 30.00 the lines are worth, in the header
    // as well.
    const struct {
        const char *desconto, *itens, *cabecalho;
    } casos[] = {
        {"2.00", "1|2|1.000|10.00|10.00|1.00|9.00;2|2|2.000|10.00|20.00|1.00|19.00", "30.00/2.00/28.00"},
        {"6.00", "1|2|1.000|10.00|10.00|2.00|8.00;2|2|2.000|10.00|20.00|4.00|16.00", "30.00/6.00/24.00"},
        {"1.00", "1|2|1.000|10.00|10.00|0.33|9.67;2|2|2.000|10.00|20.00|0.67|19.33", "30.00/1.00/29.00"},
        {"45.00", "1|2|1.000|10.00|10.00|10.00|0.00;2|2|2.000|10.00|20.00|20.00|0.00", "30.00/30.00/0.00"},
    };
    int codigo = 50;
    for (const auto &k : casos) {
        SCOPED_TRACE(k.desconto);
        // The previous round's lines have to go, or the import would be refused because the sale
        // already has items.
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE FKVENDA = %1").arg(atual));
        orcamento(++codigo, {{2, "1", "10.00"}, {2, "2", "10.00"}}, k.desconto);
        ASSERT_TRUE(imp->ImportarOrcamento(codigo));
        EXPECT_EQ(itensDaVenda().join(QLatin1Char(';')), QString::fromLatin1(k.itens));
        EXPECT_EQ(valor(QStringLiteral("SELECT SUBTOTAL || '/' || DESCONTO || '/' || TOTAL FROM VENDAS_MASTER WHERE CODIGO = :V"),
                        {{QStringLiteral("V"), atual}}).toString(),
                  QString::fromLatin1(k.cabecalho));
    }
}

TEST_F(Importacao, TolvisaCortaAvisaEDeixaDeFora)
{
    produto(1, "10.00", "3");
    produto(2, "20.00", "0");
    produto(3, "30.00", "0", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("SERVICO"), QStringLiteral("S")}});
    // A tolvisa line is cut to the stock instead of dropped: product 1 goes from 5 to 3. Product 2
    // has nothing in stock and stays out. Product 3 is a service, so its zero stock does not keep
    // it out, and it is expected with quantity 1. Both remaining lines are worth 30.00 and share
    // the 2.00 discount equally.
    tolvisa(40, {{1, "5", "10.00"}, {2, "1", "20.00"}, {3, "3", "30.00"}});
    bloqueio(true);
    ASSERT_TRUE(imp->ImportarTolvisa(40));
    // the order's discount, cut with its lines, is carried by the lines that came
    EXPECT_EQ(itensDaVenda(), QStringList({"1|1|3.000|10.00|30.00|1.00|29.00", "2|3|1.000|30.00|30.00|1.00|29.00"}));
    EXPECT_TRUE(dialogos->textos.contains(QString::fromUtf8(
        "Atenção|Produto: PRODUTO 1\r\nEstoque Atual: 3,00\r\nQuantidade na Tolvisa: 5,00\r\nQuantidade importada: 3,00")));
    EXPECT_TRUE(dialogos->textos.contains(QString::fromUtf8(
        "Atenção|Produto: PRODUTO 2\r\nEstoque Atual: 0,00\r\nQuantidade na Tolvisa: 1,00\r\nNão tem estoque: o item ficou fora da venda.")));
    // The document's client 0 ends up as client 1 in the sale, and the note names the tolvisa the
    // sale came from.
    EXPECT_EQ(valor(QStringLiteral("SELECT SUBTOTAL || '/' || DESCONTO || '/' || TOTAL || '/' || FK_TOLVISA || '/' || ID_CLIENTE || '/' || "
                                   "OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :V"),
                    {{QStringLiteral("V"), atual}}).toString(),
              QStringLiteral("60.00/2.00/58.00/40/1/Tolvisa: 40"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = 40")).toString(), QStringLiteral("I"));
}

TEST_F(Importacao, TolvisaSemItemFicaFechada)
{
    produto(2, "20.00", "0");
    tolvisa(41, {{2, "1", "20.00"}});
    bloqueio(true);
    EXPECT_FALSE(imp->ImportarTolvisa(41));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = 41")).toString(), QStringLiteral("F"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COALESCE(FK_TOLVISA, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), atual}}).toInt(), 0);
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Sem produtos para serem importados.\r\nImportação não efetuada."));
}

// A failure at the third item leaves the sale and the document as they were, for both kinds.
TEST_F(Importacao, FalhaNoTerceiroItemNaoDeixaNada)
{
    produto(1, "10.00");
    produto(2, "20.00");
    produto(3, "30.00");
    orcamento(50, {{1, "1", "10.00"}, {2, "1", "20.00"}, {3, "1", "30.00"}});
    tolvisa(51, {{1, "1", "10.00"}, {2, "1", "20.00"}, {3, "1", "30.00"}});
    // The hook runs inside the import's transaction, with items numbered from 1, so failing at 3
    // comes after the first two items had their turn. The exception is not a TErroVuk, which shows
    // that an unexpected error also undoes the import and reaches the caller unchanged.
    imp->AntesDoItem = [](db::Transaction &, int item) {
        if (item == 3)
            throw std::runtime_error("falha simulada");
    };
    const QString antes = valor(QStringLiteral("SELECT COALESCE(OBSERVACOES, '-') || '/' || COALESCE(FK_VENDEDOR, 0) || '/' || "
                                               "COALESCE(TOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                {{QStringLiteral("V"), atual}}).toString();
    EXPECT_THROW(imp->ImportarOrcamento(50), std::runtime_error);
    // This also depends on the first import leaving no lines behind: with items in the sale, the
    // call would return false instead of reaching the hook that throws.
    EXPECT_THROW(imp->ImportarTolvisa(51), std::runtime_error);
    EXPECT_TRUE(itensDaVenda().isEmpty());
    EXPECT_EQ(valor(QStringLiteral("SELECT COALESCE(OBSERVACOES, '-') || '/' || COALESCE(FK_VENDEDOR, 0) || '/' || "
                                   "COALESCE(TOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                    {{QStringLiteral("V"), atual}}).toString(),
              antes);
    // RDB$DATABASE is Firebird's one-row system table, used here to read both documents' states in
    // one query.
    EXPECT_EQ(valor(QStringLiteral("SELECT (SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = 50) || (SELECT SITUACAO FROM TOLVISA_MASTER "
                                   "WHERE CODIGO = 51) FROM RDB$DATABASE")).toString(),
              QStringLiteral("FF"));
    EXPECT_FALSE(dialogos->ultimo().startsWith(QStringLiteral("Pronto"))) << "no success before the commit";
    EXPECT_EQ(valor(QStringLiteral("SELECT SUM(QTD_ATUAL) FROM PRODUTO WHERE CODIGO IN (1, 2, 3)")).value<Decimal>().normalized(),
              D("300")) << "no stock moved";
}

// The imported lines take their goods out of stock, as lines typed at the checkout do (the
// documents moved none; a cancellation or a deleted line gives them back).
TEST_F(Importacao, ItensImportadosBaixamOEstoque)
{
    produto(1, "10.00", "10");
    produto(2, "20.00", "10");
    orcamento(60, {{1, "2", "10.00"}, {2, "3", "20.00"}});
    tolvisa(61, {{1, "1", "10.00"}});
    auto estoque = [&](int p) {
        return valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = %1").arg(p)).value<Decimal>().normalized();
    };
    ASSERT_TRUE(imp->ImportarOrcamento(60));
    EXPECT_EQ(estoque(1), D("8"));
    EXPECT_EQ(estoque(2), D("7"));
    // Deleting the rows directly in SQL gives no stock back: product 1 stays at 8, and the
    // tolvisa's single unit takes it to 7.
    sql(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE FKVENDA = %1").arg(atual));
    ASSERT_TRUE(imp->ImportarTolvisa(61));
    EXPECT_EQ(estoque(1), D("7"));
}

// Two tills and one document: the second till reads it still finished while the first imports
// it (here, while the first is shown its stock warning, between its read and its transaction).
// Over 15 documents each one ends in one sale; the other till is told in Portuguese.
TEST_F(Importacao, DoisCaixasUmDocumentoImportadoUmaVez)
{
    // Till 2 is opened directly in the table, with the batch and user that go with the second
    // terminal set up below.
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', LOTE = 8, ID_USUARIO = 2 WHERE CODIGO = 2"));
    auto dadosB = outroTerminal(banco->params(), 2);
    dadosB->idCaixa = 2;
    dadosB->Lote = 8;
    dadosB->tela = QStringLiteral("VUK");
    TDMEstoque estoqueB(*dadosB);
    vuk::TVendaVuk vendaB(*dadosB, estoqueB);
    TImportacaoVuk impB(*dadosB, vendaB);
    vendaB.VendaExiste();
    ASSERT_GT(vendaB.Venda, 0);
    ASSERT_NE(vendaB.Venda, atual);
    produto(1, "10.00", "1");
    produto(2, "5.00", "100");
    bloqueio(true); // 2 asked, 1 in stock: a warning between the read and the import

    struct Caso { bool orcamento; const char *recusa; };
    for (const Caso caso : {Caso{false, "Este pedido já foi importado em outra venda."},
                            Caso{true, "Este orçamento já foi importado em outra venda."}}) {
        for (int rodada = 0; rodada < 15; ++rodada) {
            const int doc = 200 + rodada;
            sql(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE FKVENDA IN (%1, %2)").arg(atual).arg(vendaB.Venda));
            // Both imports need the shortage of product 1 to show the warning that interleaves
            // them, so the stock is restored every round.
            sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = IIF(CODIGO = 1, 1, 100) WHERE CODIGO IN (1, 2)"));
            if (caso.orcamento)
                orcamento(doc, {{1, "2", "10.00"}, {2, "1", "5.00"}});
            else
                tolvisa(doc, {{1, "2", "10.00"}, {2, "1", "5.00"}});
            auto importar = [&](TImportacaoVuk &i) { return caso.orcamento ? i.ImportarOrcamento(doc) : i.ImportarTolvisa(doc); };
            bool dentro = false, okB = false;
            // When the first till's import shows its stock warning, the second till's whole import
            // runs inside the answer. That import raises the same warning through the same
            // responder, and dentro makes this nested call simply press button 0 instead of
            // starting another import.
            TDialogo::DefinirRespondedor([&](const TPedidoDialogo &p) {
                if (!dentro && p.Texto.startsWith(QStringLiteral("Produto: "))) {
                    dentro = true;
                    okB = importar(impB);
                }
                return TRespostaDialogo::Botao(0);
            });
            QString recusa;
            bool okA = false;
            try {
                okA = importar(*imp);
            } catch (const vuk::TErroVuk &e) {
                recusa = e.Texto;
            }
            // The responder refers to this round's local variables, so it must be removed before
            // they go out of scope.
            TDialogo::RemoverRespondedor();
            EXPECT_TRUE(okB) << rodada;
            EXPECT_FALSE(okA) << "imported twice, round " << rodada;
            EXPECT_EQ(recusa, QString::fromUtf8(caso.recusa)) << rodada;
            EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("FKVENDA = %1").arg(atual)), 0) << rodada;
            // The quotation drops the short line and brings one; the tolvisa cuts it to 1 and
            // brings both.
            EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("FKVENDA = %1").arg(vendaB.Venda)),
                      caso.orcamento ? 1 : 2) << rodada;
            EXPECT_EQ(saldo(2), D("99")) << "stock moved once, round " << rodada;
        }
    }
}

// The second till meets the document's row while the first till's import still holds it and
// then commits: the engine's update conflict never reaches the screen.
TEST_F(Importacao, CaixaQueEsperouOPedidoRecebeARecusa)
{
    auto dadosB = outroTerminal(banco->params(), 2);
    dadosB->idCaixa = 2;
    dadosB->Lote = 8;
    dadosB->tela = QStringLiteral("VUK");
    TDMEstoque estoqueB(*dadosB);
    vuk::TVendaVuk vendaB(*dadosB, estoqueB);
    TImportacaoVuk impB(*dadosB, vendaB);
    vendaB.VendaExiste();
    ASSERT_GT(vendaB.Venda, 0);
    produto(1, "10.00", "50");
    tolvisa(70, {{1, "1", "10.00"}});
    QString recusaB, outroErro;
    std::thread segundo;
    imp->AntesDoItem = [&](db::Transaction &, int item) {
        // The hook is called for every item, but the second thread may start only once: assigning
        // to a std::thread that is still joinable ends the program.
        if (item != 1 || segundo.joinable())
            return;
        // The second import uses its own terminal and connection. Both catches stay inside the
        // thread, because an exception leaving it would end the program, and their texts are read
        // only after join.
        segundo = std::thread([&] {
            try {
                impB.ImportarTolvisa(70);
            } catch (const vuk::TErroVuk &e) {
                recusaB = e.Texto;
            } catch (const std::exception &e) {
                outroErro = QString::fromUtf8(e.what());
            }
        });
        QThread::msleep(700); // the second till is now waiting on the order's row
    };
    ASSERT_TRUE(imp->ImportarTolvisa(70));
    segundo.join();
    // Kept apart from the refusal so that a raw database error, such as an update conflict, fails
    // the test with its own message.
    EXPECT_EQ(outroErro, QString());
    EXPECT_EQ(recusaB, QString::fromUtf8("Este pedido já foi importado em outra venda."));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("FKVENDA = %1").arg(vendaB.Venda)), 0);
    EXPECT_EQ(saldo(1), D("49"));
}

// The imported lines take the open sale's state and user as they go in (the header passes them
// on only when they change): a scan of the same product merges into the imported line, and the
// conclusion passes its state to every line.
TEST_F(Importacao, ItensImportadosTomamASituacaoEOUsuarioDaVenda)
{
    produto(1, "10.00", "10");
    orcamento(62, {{1, "2", "10.00"}});
    // Set before the import, so user 7 on the lines can only come from the sale's header. MIN and
    // MAX being equal then shows that no line differs.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET FK_USUARIO = 7 WHERE CODIGO = %1").arg(atual));
    ASSERT_TRUE(imp->ImportarOrcamento(62));
    const QString daVenda = QStringLiteral(" FROM VENDAS_DETALHE WHERE FKVENDA = %1").arg(atual);
    EXPECT_EQ(valor(QStringLiteral("SELECT MIN(SITUACAO) || MAX(SITUACAO) || MIN(FK_USUARIO) || MAX(FK_USUARIO)") + daVenda).toString(),
              QStringLiteral("XX77"));
    // InsereItem works on the product loaded just before it, so this call has to come first.
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    ASSERT_TRUE(venda->InsereItem(QStringLiteral("1"), QString(), D("10.00"), D("1"), D("10.00")));
    // Still one line, with 2 + 1 = 3 units; the cast drops the decimals so that the text reads 3.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) || '/' || CAST(SUM(QTD) AS INTEGER)") + daVenda).toString(), QStringLiteral("1/3"));
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = %1").arg(atual)).value<Decimal>().normalized(), D("30"));
    // A plain UPDATE of the header with no checkout code involved, so it is the database that
    // carries state F down to the lines.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = %1").arg(atual));
    EXPECT_EQ(valor(QStringLiteral("SELECT MIN(SITUACAO) || MAX(SITUACAO)") + daVenda).toString(), QStringLiteral("FF"));
}

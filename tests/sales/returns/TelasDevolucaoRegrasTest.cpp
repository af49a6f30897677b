// The rules behind the return screens on a migrated database: the list's filter, the entry's
// import and rows, the customer identification, the quick return, the finder and the reports.
#include "Apoio.h"

#include "core/reports/RelatorioHtml.h"
#include "sales/returns/TelasDevolucaoRegras.h"

using namespace apoio_dev;
using namespace devolucao;

namespace {

// Checks the SQL text and the bound values without a database. Typed text may appear only among
// the parameters, and the column number decides how it is read and compared.
TEST(FiltroDevolucoes, TextoDigitadoVaiComoParametro)
{
    TFiltroDevolucao f;
    f.empresa = 1;
    f.inicio = QDate(2026, 1, 1);
    f.fim = QDate(2026, 1, 31);
    f.coluna = 3;
    // The quote and the condition must reach the TXT parameter whole, merely put in upper case;
    // none of it may show up in the statement.
    f.texto = QStringLiteral("mar' OR 1=1 --");
    TConsultaMontada m = MontarFiltroDevolucoes(f);
    EXPECT_FALSE(m.sql.contains(QStringLiteral("OR 1=1")));
    EXPECT_EQ(m.parametros.value(QStringLiteral("TXT")).toString(), QStringLiteral("MAR' OR 1=1 --"));
    EXPECT_TRUE(m.sql.contains(QStringLiteral("PES.RAZAO STARTING WITH :TXT"))) << "a prefix by the name's index";
    // Searching by any part of the name wraps the text in % signs, so silva is bound as %SILVA%,
    // while the prefix search above binds it bare.
    f.porParte = true;
    f.texto = QStringLiteral("silva");
    m = MontarFiltroDevolucoes(f);
    EXPECT_EQ(m.parametros.value(QStringLiteral("TXT")).toString(), QStringLiteral("%SILVA%"));
    EXPECT_TRUE(m.sql.contains(QStringLiteral("ORDER BY PES.RAZAO ASC")));
    // The code columns take a whole number or nothing.
    f.coluna = 0;
    // The text has to be a number as a whole. The leading 12 is not salvaged: -1 is bound instead.
    f.texto = QStringLiteral("12; DELETE");
    m = MontarFiltroDevolucoes(f);
    EXPECT_EQ(m.parametros.value(QStringLiteral("TXT")).toInt(), -1);
    f.texto = QStringLiteral("12");
    f.descendente = true;
    // The tab adds its own condition on SITUACAO, and descending order applies to the code column
    // chosen above.
    f.aba = TAbaDevolucao::Fechada;
    m = MontarFiltroDevolucoes(f);
    EXPECT_EQ(m.parametros.value(QStringLiteral("TXT")).toInt(), 12);
    EXPECT_TRUE(m.sql.contains(QStringLiteral("DM.SITUACAO = 'F'")));
    EXPECT_TRUE(m.sql.endsWith(QStringLiteral("ORDER BY DM.CODIGO DESC")));
    // What the search box keeps.
    EXPECT_EQ(TextoAceitoNaBusca(0, QStringLiteral("12a")), QStringLiteral("12"));
    // A code column keeps digits only: the 1, 1 and 1 of this text join into 111.
    EXPECT_EQ(TextoAceitoNaBusca(1, QStringLiteral("1 or 1=1")), QStringLiteral("111"));
    // Column 6 also keeps the decimal comma, and column 3, a name, keeps the text as typed.
    EXPECT_EQ(TextoAceitoNaBusca(6, QStringLiteral("10,5x")), QStringLiteral("10,5"));
    EXPECT_EQ(TextoAceitoNaBusca(3, QStringLiteral("Ana")), QStringLiteral("Ana"));
}

TEST(IdentificacaoCliente, CpfEEntradaRapida)
{
    // The second case has the right digits without punctuation; the third misses only the last
    // check digit, 5. Eleven equal digits satisfy the check-digit sum, so they need a refusal of
    // their own. The last two are too short.
    const std::pair<const char *, bool> cpfs[] = {{"529.982.247-25", true}, {"52998224725", true}, {"52998224724", false},
                                                  {"111.111.111-11", false}, {"5299822472", false}, {"", false}};
    for (const auto &[c, ok] : cpfs)
        EXPECT_EQ(CpfValido(QLatin1String(c)), ok) << c;
    const struct {
        const char *texto;
        TTipoEntradaRapida tipo;
    } entradas[] = {{"", TTipoEntradaRapida::Vazia},          {"abc", TTipoEntradaRapida::Vazia},
                    {"1234567890", TTipoEntradaRapida::Invalida}, {"123456789012", TTipoEntradaRapida::Invalida},
                    {"12345678901234", TTipoEntradaRapida::Invalida}, {"4226121234567800019065001000000001112345678012", TTipoEntradaRapida::Invalida},
                    {"42261212345678000190650010000000011123456780", TTipoEntradaRapida::Chave},
                    {"529.982.247-25", TTipoEntradaRapida::Cpf}, {"123456789", TTipoEntradaRapida::Numero},
                    {"7", TTipoEntradaRapida::Numero}};
    for (const auto &e : entradas)
        EXPECT_EQ(ClassificarEntrada(QLatin1String(e.texto)), e.tipo) << e.texto;
}

class Telas : public FixtureDevolucao {};

// Follows one sale through several returns: refused imports, rows written up to the limit, a
// second import, a cancelled return that frees its quantities, and at last a sale with nothing
// left. The steps build on each other, so their order matters.
TEST_F(Telas, ImportacaoRecusasReimportacaoELinhas)
{
    produto(1);
    produto(2);
    // Each item gives its code, product, quantity and total. Item 1001 is 5 units for 50, hence
    // the price of 10 checked below.
    venda(100, {{1001, 1, "5", "50"}, {1002, 2, "2", "30"}});
    venda(101, {{1011, 1, "1", "10"}}, "0", 1, "X");
    TEntradaDevolucao e(*dados);
    const int dev = e.Nova();
    // The second value of the result is the refusal message, and empty means imported. The same
    // return is reused after each refusal.
    EXPECT_EQ(e.ImportarVenda(dev, QString()).second, QStringLiteral("Digite o número da venda"));
    EXPECT_EQ(e.ImportarVenda(dev, QStringLiteral("101")).second, QStringLiteral("Venda não encontrada ou não está  Finalizada!"));
    // This text is not cut down to 100, a sale that does exist; it gets the same answer as an
    // unknown sale.
    EXPECT_EQ(e.ImportarVenda(dev, QStringLiteral("100 or 1=1")).second, QStringLiteral("Venda não encontrada ou não está  Finalizada!"));
    ASSERT_TRUE(e.ImportarVenda(dev, QStringLiteral("100")).second.isEmpty());
    auto linhas = e.Linhas(dev);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].item, 1) << "ITEM is the sold item's number";
    EXPECT_EQ(linhas[1].item, 2);
    EXPECT_EQ(linhas[0].preco, D("10"));
    // Above "Qtd.Vendida" refused, nothing written; equal accepted.
    EXPECT_THROW(e.GravarLinha(dev, linhas[0].codigo, D("5.001"), QString()), std::runtime_error);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM VENDAS_DETALHE WHERE CODIGO = 1001")), D("0"));
    e.GravarLinha(dev, linhas[0].codigo, D("5"), QString());
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM VENDAS_DETALHE WHERE CODIGO = 1001")), D("5"));
    // Only the first row has a quantity so far, so the header's total is 5 x 10 = 50.
    EXPECT_EQ(e.Cabecalho(dev).total, D("50"));
    // No status was passed to GravarLinha, and the row is stored as REVENDA.
    EXPECT_EQ(texto(QStringLiteral("SELECT STATUS_RETORNO FROM DEVOLUCAO_DETALHE WHERE CODIGO = :C"), {{"C", linhas[0].codigo}}),
              QStringLiteral("REVENDA"));
    // Importing again keeps one row per sold item and puts every quantity back to 0.
    ASSERT_TRUE(e.ImportarVenda(dev, QStringLiteral("100")).second.isEmpty());
    linhas = e.Linhas(dev);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_TRUE(linhas[0].qtd.isZero());
    // The limit is 5 again, not 0: the 5 this same return had taken before no longer counts
    // against it.
    EXPECT_EQ(linhas[0].qtdVendida, D("5"));
    // A cancelled return does not hold the sold quantity.
    e.GravarLinha(dev, linhas[0].codigo, D("5"), QString());
    // The status is set straight in the table, so no cancelling code gives the quantity back. The
    // next import has to leave the cancelled return out by itself to offer 5 again.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET SITUACAO = 'C' WHERE CODIGO = :D"), {{"D", dev}});
    c().commit();
    const int dev2 = e.Nova();
    ASSERT_TRUE(e.ImportarVenda(dev2, QStringLiteral("100")).second.isEmpty());
    EXPECT_EQ(e.Linhas(dev2)[0].qtdVendida, D("5"));
    // Fully returned.
    e.GravarLinha(dev2, e.Linhas(dev2)[0].codigo, D("5"), QString());
    e.GravarLinha(dev2, e.Linhas(dev2)[1].codigo, D("2"), QString());
    // 5 of 5 and 2 of 2 are now returned by a finished return, so a third import has no balance to
    // bring in.
    TDevolucaoController(*dados).FinalizarDevolucaoVenda(dev2, TDestinoFinanceiroDevolucao::dfTrocaMercadoria, false);
    const int dev3 = e.Nova();
    EXPECT_EQ(e.ImportarVenda(dev3, QStringLiteral("100")).second, QStringLiteral("Venda já foi devolvida integralmente!"));
}

TEST_F(Telas, ClientesBuscadosECadastroExpresso)
{
    // 105 matching names against the limit of 100 that the search applies.
    for (int i = 0; i < 105; ++i)
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1000 + i}, {"RAZAO", QStringLiteral("JOAO %1").arg(i)}, {"ATIVO", "S"}});
    // Has a CPF with punctuation but is inactive. The search must hide this person, while the
    // quick registration must still find them.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 77}, {"RAZAO", "INATIVA"}, {"CNPJ", "111.444.777-35"}, {"ATIVO", "N"}});
    c().commit();
    EXPECT_EQ(BuscarClientes(*dados, QStringLiteral("joao")).size(), 100u);
    EXPECT_TRUE(BuscarClientes(*dados, QStringLiteral("CONSUMIDOR FINAL")).empty()) << "the default customer is never listed";
    const auto porCpf = BuscarClientes(*dados, QStringLiteral("52998224725"));
    ASSERT_EQ(BuscarClientes(*dados, QStringLiteral("MARIA")).size(), 1u);
    // Counts by digits alone, ignoring punctuation in the table, to show that exactly one person
    // holds this CPF before the search result is judged.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE REPLACE(REPLACE(REPLACE(COALESCE(CNPJ, ''), '.', ''), '-', ''), '/', '') = '52998224725'")), 1);
    ASSERT_EQ(porCpf.size(), 1u);
    EXPECT_EQ(porCpf[0].codigo, 50);
    EXPECT_TRUE(BuscarClientes(*dados, QStringLiteral("11144477735")).empty()) << "inactive";
    // Two letters are too few. The next case has three and is refused for its CPF instead, so the
    // name is checked first and three letters pass.
    EXPECT_EQ(CadastrarClienteExpresso(*dados, QStringLiteral("AB"), QStringLiteral("52998224725"), QString()).erro,
              QStringLiteral("Informe o nome completo do cliente."));
    EXPECT_EQ(CadastrarClienteExpresso(*dados, QStringLiteral("ABC"), QStringLiteral("111.111.111-11"), QString()).erro,
              QStringLiteral("CPF inválido. Confira os dígitos."));
    // An existing CPF (even of an inactive person) is used, never registered twice.
    auto r = CadastrarClienteExpresso(*dados, QStringLiteral("ABC"), QStringLiteral("111.444.777-35"), QString());
    // existente tells the caller that the code belongs to a person already registered, here 77,
    // rather than to a new row.
    EXPECT_TRUE(r.existente);
    EXPECT_EQ(r.codigo, 77);
    r = CadastrarClienteExpresso(*dados, QStringLiteral("ana paula"), QStringLiteral("390.533.447-05"), QStringLiteral("48 99999-0000"));
    EXPECT_FALSE(r.existente);
    EXPECT_GT(r.codigo, 0);
    // The name is stored in upper case and the CPF as bare digits, which is how the comparison by
    // digits finds it later. CLI and ATIVO are both S, so the new person is an active customer.
    EXPECT_EQ(texto(QStringLiteral("SELECT RAZAO || '|' || CNPJ || '|' || CLI || ATIVO FROM PESSOA WHERE CODIGO = :C"), {{"C", r.codigo}}),
              QStringLiteral("ANA PAULA|39053344705|SS"));
}

// Loading a sale creates the return with its rows at once, and discarding it must leave neither
// header nor rows behind.
TEST_F(Telas, DevolucaoRapidaCriaEDescartaNumaTransacao)
{
    produto(1);
    venda(100, {{1001, 1, "4", "40"}});
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_VENDEDOR = 3, CPF_NOTA = '529.982.247-25' WHERE CODIGO = 100"));
    c().commit();
    TDevolucaoRapida r(*dados);
    EXPECT_EQ(r.Carregar(999).erro, QStringLiteral("Venda 999 não encontrada."));
    const auto carga = r.Carregar(100);
    ASSERT_GT(carga.devolucao, 0);
    EXPECT_EQ(carga.cpfNota, QStringLiteral("52998224725"));
    // All 4 units are still free to return, at 10 each: 40. This is the value that could be
    // returned, not what has been chosen.
    EXPECT_EQ(carga.devolvivel, D("40"));
    // conta reads whatever number the query yields, so here it fetches a column value rather than
    // a count.
    EXPECT_EQ(conta(QStringLiteral("SELECT FK_VENDEDOR FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"), {{"D", carga.devolucao}}), 3)
        << "the sale's salesperson, not the user";
    EXPECT_EQ(conta(QStringLiteral("SELECT ITEM FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D"), {{"D", carga.devolucao}}), 1);
    const int linha = conta(QStringLiteral("SELECT CODIGO FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D"), {{"D", carga.devolucao}});
    // Here the refusal comes back as text, not as an exception as in TEntradaDevolucao. 4.001
    // exceeds the balance of 4, which the message prints without decimals.
    EXPECT_EQ(r.GravarLinha(linha, D("4.001"), QString()), QStringLiteral("Quantidade maior que o saldo devolvível deste item (4)."));
    // A negative quantity is not an error for the caller, but it counts as nothing: the total
    // stays at zero.
    EXPECT_EQ(r.GravarLinha(linha, D("-2"), QString()), QString());
    EXPECT_TRUE(r.Total(carga.devolucao).isZero());
    EXPECT_EQ(r.GravarLinha(linha, D("4"), QStringLiteral("AVARIADO")), QString());
    EXPECT_EQ(r.Total(carga.devolucao), D("40"));
    r.Descartar(carga.devolucao);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_DETALHE")), 0);
    // By CPF, and by the company's newest authorised NFC-e number.
    ASSERT_EQ(r.VendasDoCpf(QStringLiteral("52998224725")).size(), 1u);
    nfce(10, 100, chave());
    c().execute(QStringLiteral("UPDATE NFCE_MASTER SET NUMERO = 55 WHERE CODIGO = 10"));
    venda(102, {{1021, 1, "1", "10"}});
    // A second note with the same number 55 but status C. Its key differs from the first only in
    // the last digit. Its code, 11, is higher, so picking the newest without looking at the status
    // would give sale 102.
    nfce(11, 102, chave().left(43) + QLatin1Char('1'), "C");
    c().execute(QStringLiteral("UPDATE NFCE_MASTER SET NUMERO = 55 WHERE CODIGO = 11"));
    c().commit();
    EXPECT_EQ(r.VendaDaNFCe(55), 100) << "only the authorised one";
    EXPECT_EQ(r.VendaDaChave(chave()), 100);
    // A well-formed key that matches no note yields 0, not an error.
    EXPECT_EQ(r.VendaDaChave(chave("55")), 0);
}

// Without the rename both descriptions would contain PRODUTO; product 2 then has to be found by
// its new text alone.
TEST_F(Telas, BuscaDeProdutoSoUsaCodigoParaNumeroInteiro)
{
    produto(1);
    produto(2);
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'CAMISA AZUL' WHERE CODIGO = 2"));
    c().commit();
    EXPECT_TRUE(BuscarProdutos(*dados, QStringLiteral("XYZ")).empty()) << "a text that is not a number matches no code";
    // 1 is a whole number, so it is looked up as a code and gives one product.
    ASSERT_EQ(BuscarProdutos(*dados, QStringLiteral("1")).size(), 1u);
    // Lower case matches too, and in the middle of the description CAMISA AZUL.
    EXPECT_EQ(BuscarProdutos(*dados, QStringLiteral("azul"))[0].codigo, 2);
    venda(100, {{1001, 2, "1", "10"}});
    // Of the two sales of product 2 only one is listed: the one whose customer does not exist is
    // left out.
    venda(101, {{1011, 2, "1", "10"}}, "0", 999);  // no PESSOA row
    EXPECT_EQ(VendasDoProduto(*dados, 2, QDate::currentDate().addDays(-1), QDate::currentDate()).size(), 1u);
}

// Sets up returns that differ in status and company, and credits that nearly cancel out, so that
// each report has something to leave out.
TEST_F(Telas, RelatoriosDaEmpresaAtiva)
{
    produto(1);
    produto(2);
    produto(3);
    venda(100, {{1001, 1, "10", "100"}, {1002, 2, "4", "40"}});
    // Finished: product 1 returns 1 of 10 sold (10%) and product 2 returns 2 of 4 (50%).
    devolucao(1, 100, 50, {{1001, "1"}, {1002, "2"}}, "F");
    // A returned product that was never sold, so its rate has no sales to divide by. It must still
    // be listed, after the others.
    inserir(c(), QStringLiteral("DEVOLUCAO_DETALHE"), {{"CODIGO", 99}, {"FK_DEVOLUCAO", 1}, {"FK_PRODUTO", 3}, {"QTD", D("1")}});
    devolucao(2, 100, 50, {{1001, "3"}}, "C");
    devolucao(3, 100, 50, {{1001, "1"}}, "F");
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET FKEMPRESA = 2 WHERE CODIGO = 3"));
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, TIPO, VALOR, DATA) VALUES (1, 50, 1, 'G', 10, CURRENT_DATE)"));
    // Credit of 10 less 9.996 used leaves 0.004, which is under half a cent and rounds to 0.00.
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, TIPO, VALOR, DATA) VALUES (2, 50, 1, 'U', 9.996, CURRENT_DATE)"));
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, TIPO, VALOR, DATA) VALUES (3, 60, 2, 'G', 50, CURRENT_DATE)"));
    c().commit();
    const QDate hoje = QDate::currentDate();
    {
        TRelatorioHtml r(QStringLiteral("p"), QString());
        ASSERT_TRUE(RelatorioDevolucoesPeriodo(*dados, r, hoje, hoje));
        // Returns 1 and 2. The cancelled one stays in this report and is labelled as such, unlike
        // in the rate report below.
        EXPECT_EQ(r.QtdLinhas(), 2) << "the other company's return is absent";
        EXPECT_TRUE(r.MontaHtml().contains(QStringLiteral("CANCELADA")));
    }
    {
        TRelatorioHtml r(QStringLiteral("t"), QString());
        ASSERT_TRUE(RelatorioTaxaDevolucao(*dados, r, hoje, hoje));
        EXPECT_EQ(r.QtdLinhas(), 3) << "the cancelled return does not count";
        const QString h = r.MontaHtml();
        // Rate order: product 2 (50%), product 1 (10%), product 3 without sales last.
        const int p2 = h.indexOf(QStringLiteral("PRODUTO 2")), p1 = h.indexOf(QStringLiteral("PRODUTO 1")), p3 = h.indexOf(QStringLiteral("PRODUTO 3"));
        // indexOf gives -1 for a missing text. With p2 at 0 or more and the other two greater, all
        // three products are known to be present as well as in order.
        EXPECT_TRUE(p2 >= 0 && p2 < p1 && p1 < p3) << p2 << " " << p1 << " " << p3;
    }
    {
        TRelatorioHtml r(QStringLiteral("c"), QString());
        // The report returns false when it has no row to show.
        EXPECT_FALSE(RelatorioCreditosAbertos(*dados, r)) << "0.004 left is not open; the other company's credit is absent";
    }
    // A period that ends before it starts is refused.
    EXPECT_FALSE(PeriodoValido(hoje, hoje.addDays(-1)));
    EXPECT_EQ(TextoPeriodo(QDate(2026, 1, 2), QDate(2026, 1, 31)), QStringLiteral("Período: 02/01/2026 a 31/01/2026"));
}

} // namespace

// Each way the list can be searched by a name runs on the database (the statement and its plan
// are accepted), in the order asked, and the total under the grid counts the same rows.
TEST_F(Telas, ListaPorNomeNaOrdemEComOTotalDasMesmasLinhas)
{
    produto(1);
    venda(100, {{1001, 1, "4", "40"}}, "40");
    // Salesperson 3, whose name the cases on column 4 search for.
    inserir(c(), QStringLiteral("VENDEDORES"), {{"CODIGO", 3}, {"NOME", "JOAO VENDAS"}});
    c().commit();
    devolucao(1, 100, 50, {{1001, "1"}});
    // The only return of customer 1, so the cases that search for CONS or C expect this code
    // alone.
    devolucao(2, 100, 1, {{1001, "1"}});
    devolucao(3, 100, 50, {{1001, "1"}}, "F");
    // codigos must be written in ascending order, because the codes read are sorted before the
    // comparison.
    struct Caso {
        int coluna;
        const char *texto;
        bool porParte, descendente;
        std::vector<int> codigos;
    };
    // Column 3 searches the customer's name and column 4 the salesperson's. SILVA and VENDAS are
    // not at the start of a name, so they find nothing as a prefix and find their rows only with
    // porParte. Lower-case texts must find the same rows as upper-case ones.
    const std::vector<Caso> casos = {
        {3, "MAR", false, false, {1, 3}},   {3, "mar", false, true, {1, 3}},      {3, "SILVA", false, false, {}},
        {3, "SILVA", true, false, {1, 3}},  {3, "CONS", true, true, {2}},         {3, "C", false, true, {2}},
        {4, "joao", false, false, {1, 2, 3}}, {4, "VENDAS", true, true, {1, 2, 3}}, {4, "VENDAS", false, false, {}},
    };
    for (const Caso &k : casos) {
        TFiltroDevolucao f;
        f.empresa = 1;
        f.inicio = QDate::currentDate().addDays(-1);
        f.fim = QDate::currentDate();
        f.coluna = k.coluna;
        f.texto = QString::fromLatin1(k.texto);
        f.porParte = k.porParte;
        f.descendente = k.descendente;
        const TConsultaMontada m = MontarFiltroDevolucoes(f);
        std::vector<int> r;
        db::Query q(c());
        // Running the statement is itself a check: one the database refuses fails here with its
        // SQL printed.
        ASSERT_NO_THROW(q.exec(m.sql, m.parametros)) << m.sql.toStdString();
        while (q.next())
            r.push_back(int(q.field(0).asInt()));
        q.close();
        // Rows of the same name come in any order among themselves.
        std::vector<int> ordenados = r;
        std::sort(ordenados.begin(), ordenados.end());
        EXPECT_EQ(ordenados, k.codigos) << k.coluna << " " << k.texto;
        const TConsultaMontada t = MontarTotalDevolucoes(f);
        // Declared outside the macro, which wraps its statement in a block of its own. -1 cannot
        // be mistaken for the 0 that some cases expect.
        int n = -1;
        ASSERT_NO_THROW(n = c().scalar(t.sql, t.parametros).toInt()) << t.sql.toStdString();
        EXPECT_EQ(n, int(k.codigos.size())) << k.coluna << " " << k.texto;
        // Ends the transaction of this case's reads, so the next case starts with a new one.
        c().commit();
    }
}

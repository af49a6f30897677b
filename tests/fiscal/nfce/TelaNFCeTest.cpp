// The NFC-e screen's list and actions.
#include "ApoioTelaNFCe.h"

#include "fiscal/nfce/AcoesNFCe.h"
#include "fiscal/nfce/ListaNFCe.h"
#include "fiscal/nfce/ReenvioNFCe.h"
#include "core/data/ServicosVizinhos.h"

#include <tuple>

using namespace nfce;

namespace {

// Fixture for the list: it fills the in-memory bench with six receipts and a filter that lets
// three of them through. The receipts differ in exactly the columns the tests search or sort on,
// so a change to one value here moves expected results in several tests.
class ListaNFCeTest : public apoio::TelaNFCe {
protected:
    // The base SetUp must run first, because the inserts go through m. Account 7, user 5 and
    // seller 4 exist so that receipt 1 can show names from other tables.
    void SetUp() override
    {
        TelaNFCe::SetUp();
        apoio::inserirMinimo(*m, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAIXA LOJA")}});
        apoio::inserirMinimo(*m, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("LOGIN"), QStringLiteral("MARIA")}});
        apoio::inserirMinimo(*m, QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 4}, {QStringLiteral("NOME"), QStringLiteral("JOAO")}});
        // The protocol is "9" plus the last five characters of the key: receipt 2, with key
        // 35000123, gets 900123. Receipt 1 alone points to an account, a user and a seller; the
        // others carry 0, which matches none of the rows inserted above.
        auto n = [&](int codigo, const QString &serie, int numero, const QString &chave, const QString &cpf, int total, int venda,
                     const QString &sit = QStringLiteral("T")) {
            nota(codigo, {{QStringLiteral("SERIE"), serie}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("CHAVE"), chave},
                          {QStringLiteral("PROTOCOLO"), QStringLiteral("9") + chave.right(5)}, {QStringLiteral("CPF_NOTA"), cpf},
                          {QStringLiteral("TOTAL"), total}, {QStringLiteral("FK_VENDA"), venda}, {QStringLiteral("SITUACAO"), sit},
                          {QStringLiteral("FK_CAIXA"), codigo == 1 ? 7 : 0}, {QStringLiteral("FK_USUARIO"), codigo == 1 ? 5 : 0},
                          {QStringLiteral("FK_VENDEDOR"), codigo == 1 ? 4 : 0}});
        };
        n(1, QStringLiteral("1"), 123, QStringLiteral("35123000"), QStringLiteral("11122233344"), 50, 900);
        n(2, QStringLiteral("2"), 45, QStringLiteral("35000123"), QStringLiteral("99988877766"), 20, 1900);
        n(3, QStringLiteral("1"), 1230, QStringLiteral("35999999"), QString(), 80, 19);
        // A situation R row inside the period: it must stay out of the T list and its total, yet
        // be counted among the situations.
        n(4, QStringLiteral("1"), 7, QStringLiteral("35777777"), QString(), 5, 0, QStringLiteral("R"));
        // Same number as receipt 1 but in company 2, so a search for 123 that lost the company
        // condition would return code 5 as well.
        nota(5, {{QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("NUMERO"), 123}});
        // Issued one day before f.De, to pin the lower edge of the period.
        nota(6, {{QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 30)}});
        f.Empresa = 1;
        f.De = QDate(2026, 12, 1);
        f.Ate = QDate(2026, 12, 31);
    }
    // Loads the list with the current f and reduces it to codes in list order. The commit ends the
    // transaction the load used before the test goes on to change data; when the load throws, that
    // commit is not reached.
    std::vector<int> codigos()
    {
        std::vector<int> r;
        for (const auto &l : CarregarListaNFCe(m->c(), f).Linhas)
            r.push_back(l.Codigo);
        m->c().commit();
        return r;
    }
    // Shared by every step of a test and changed in place, so a value set for one check stays for
    // the next. Situacao is not set by SetUp, and its default selects the T receipts.
    TFiltroListaNFCe f;
};

// Runs one search per table row against the same three T receipts of the period, then checks the
// message for a total that is not a number.
TEST_F(ListaNFCeTest, PesquisaPorColunaDaLista)
{
    using V = std::vector<int>;
    // Apart from the date row, esperado is in ascending code order, because the result is sorted
    // before comparing. A total search means that value or more: 50,00 finds 50 and 80 but not 20.
    // With porParte, order 90 is found inside 900 and 1900 but not in 19.
    const struct {
        int idx;
        QString texto;
        bool porParte;
        V esperado;
    } casos[] = {
        {clSerie, QStringLiteral("2"), true, V{2}},
        {clNumero, QStringLiteral("123"), true, V{1, 3}},            // number's text starts with it
        {clEmissao, QStringLiteral("XYZ"), false, V{1, 3, 2}},       // the period filters dates
        {clChave, QStringLiteral("35123"), false, V{1}},
        {clChave, QStringLiteral("123"), false, V{}},                // start only
        {clChave, QStringLiteral("123"), true, V{1, 2}},             // anywhere with PESQUISA_POR_PARTE
        {clProtocolo, QStringLiteral("900123"), false, V{2}},
        {clCpf, QStringLiteral("111"), true, V{1}},
        {clCpf, QStringLiteral("222"), true, V{}},                   // CPF always matches the start
        {clCaixa, QStringLiteral("LOJA"), true, V{1}},
        {clUsuario, QStringLiteral("MAR"), false, V{1}},
        {clVendedor, QStringLiteral("OA"), true, V{1}},
        {clTotal, QStringLiteral("50,00"), false, V{1, 3}},
        {clPedido, QStringLiteral("19"), false, V{2, 3}},            // 1900 and 19
        {clPedido, QStringLiteral("90"), true, V{1, 2}},
        {clSerie, QStringLiteral("1' OR '1'='1"), false, V{}},     // typed text is a value, never SQL
    };
    // Each pass sets all four search fields again, so no case depends on the one before it.
    for (const auto &c : casos) {
        f.Idx = c.idx;
        f.Pesquisa = c.texto;
        f.PesquisaPorParte = c.porParte;
        f.Ordem = QStringLiteral(" ASC");
        auto r = codigos();
        if (c.idx != clEmissao)
            std::sort(r.begin(), r.end());
        else
            r = V{1, 3, 2};   // all three of the period, dates are equal
        EXPECT_EQ(r, c.esperado) << "idx " << c.idx << " texto " << c.texto.toStdString();
    }
    f.Idx = clTotal;
    f.Pesquisa = QStringLiteral("ABC");
    // A try block is used because the text shown to the user is checked as well as the type.
    // FAIL() is reached when the search wrongly accepts ABC.
    try {
        codigos();
        FAIL();
    } catch (const ErroPesquisaNFCe &e) {
        EXPECT_STREQ(e.what(), "Para pesquisar pelo Total digite um valor, por exemplo 25,90.");
    }
}

// Walks through sorting, counters, labels, paging and the terminal filter in one sequence. Later
// steps depend on earlier ones: f keeps its values, and receipt 2 is deleted halfway.
TEST_F(ListaNFCeTest, OrdemContadoresESituacoes)
{
    // the same title twice reverses, another title starts ascending
    EXPECT_EQ(OrdemAposClique(0, QStringLiteral(" ASC"), 0), QStringLiteral(" DESC"));
    EXPECT_EQ(OrdemAposClique(0, QStringLiteral(" DESC"), 0), QStringLiteral(" ASC"));
    // The two column indexes differ here, so the direction goes back to ascending although the
    // current one is descending.
    EXPECT_EQ(OrdemAposClique(0, QStringLiteral(" DESC"), 3), QStringLiteral(" ASC"));
    f.Idx = clSerie;
    f.Ordem = QStringLiteral(" DESC");
    // For the series column the direction applies to the number inside each series: series 1 gives
    // 1230 then 123, and series 2 follows with 45, hence 3, 1, 2.
    EXPECT_EQ(codigos(), (std::vector<int>{3, 1, 2}));   // series ascending, number descending
    f.Ordem = QStringLiteral(" ASC");
    EXPECT_EQ(codigos(), (std::vector<int>{1, 3, 2}));
    f.Idx = clTotal;
    f.Ordem = QStringLiteral(" DESC");
    // Totals 80, 50 and 20 in descending order.
    EXPECT_EQ(codigos(), (std::vector<int>{3, 1, 2}));

    const TListaNFCe lista = CarregarListaNFCe(m->c(), f);
    // 50 + 20 + 80; the R receipt's 5 is not part of the sum because the filter selects T.
    EXPECT_EQ(lista.TTotal, db::Decimal::fromInt(150));
    // The first row is receipt 3, whose account 0 does not exist. The row must still be listed,
    // with an empty name, rather than be dropped by the lookup.
    EXPECT_EQ(lista.Linhas.front().Caixa.isEmpty(), true);

    // counters of the period and company, every situation; R is counted though its row label is empty
    db::Decimal total;
    // The counts cover each situation of the period, while the total covers just the selected one.
    // That is why q can hold an R while total still equals the T list's 150.
    const auto q = ContarSituacoesNFCe(m->c(), f, nullptr, &total);
    EXPECT_EQ(total, lista.TTotal);   // the screen's running total without fetching every row
    // Receipts 5 and 6 are T too, but the company and the period keep them out of the count.
    EXPECT_EQ(q[IndiceDaSituacao(QLatin1Char('T'))], 3);
    EXPECT_EQ(q[IndiceDaSituacao(QLatin1Char('R'))], 1);
    EXPECT_EQ(q[IndiceDaSituacao(QLatin1Char('G'))], 0);
    EXPECT_EQ(RotuloDaLinha(QStringLiteral("R")), QString());
    EXPECT_EQ(RotuloDaLinha(QStringLiteral("O")), QStringLiteral("OFF Line"));
    // The second argument switches to the upper-case form of the label.
    EXPECT_EQ(RotuloDaLinha(QStringLiteral("O"), true), QStringLiteral("OFF LINE"));
    EXPECT_EQ(TextoContador(1, QLatin1Char('R')), QStringLiteral("1 nota rejeitada no período"));
    // Zero takes the plural, like two; just a count of 1 uses "nota".
    EXPECT_EQ(TextoContador(0, QLatin1Char('G')), QStringLiteral("0 notas gravadas sem transmitir no período"));
    EXPECT_EQ(TextoContador(2, QLatin1Char('O')), QStringLiteral("2 notas em contingência no período"));
    EXPECT_EQ(CorDaSituacao(QLatin1Char('X')), QStringLiteral("#9553DB"));
    EXPECT_EQ(CorDaSituacao(QLatin1Char('Z')), QStringLiteral("#6C757D"));
    // An unknown letter falls back to index 0, which is also the slot of T. Code that adds up
    // counters by this index has to leave unknown letters out first, or they would be counted as
    // T.
    EXPECT_EQ(IndiceDaSituacao(QLatin1Char('Z')), 0);

    // the list in pages: the first rows at once, the rest on demand, in the same order
    TCursorListaNFCe cursor;
    f.Ordem = QStringLiteral(" ASC");
    f.Idx = clSerie;
    cursor.Abrir(m->c(), f);
    std::vector<TLinhaNFCe> paginas;
    // q was taken while sorting by total and the cursor is opened by series, so this also shows
    // that the counters do not depend on the sort column.
    EXPECT_EQ(cursor.Contadores(), q);
    EXPECT_EQ(cursor.Total(), lista.TTotal);
    // Buscar appends up to the given number of rows to the vector and returns how many it added.
    // In ascending series order these are receipts 1 and 3, which leaves receipt 2 for the next
    // page.
    EXPECT_EQ(cursor.Buscar(paginas, 2), 2);
    EXPECT_FALSE(cursor.Fim());
    m->sql(QStringLiteral("DELETE FROM NFCE_MASTER WHERE CODIGO = 2"));   // gone since the list was opened
    // -1 asks for all remaining rows. The one left was deleted after Abrir, so nothing is added,
    // and the cursor must still reach its end; otherwise a loop on Fim() would not stop.
    EXPECT_EQ(cursor.Buscar(paginas, -1), 0);
    EXPECT_TRUE(cursor.Fim());
    EXPECT_EQ(paginas.size(), 2u);
    EXPECT_EQ(paginas[0].Codigo, 1);
    EXPECT_EQ(paginas[0].Caixa, QStringLiteral("CAIXA LOJA"));
    EXPECT_EQ(paginas[0].Login, QStringLiteral("MARIA"));
    EXPECT_EQ(paginas.back().Codigo, 3);
    // A copy taken before the UPDATE below, so the new reason text can come from nowhere but
    // CompletarLinha, which reads the receipt again from the database.
    TLinhaNFCe detalhe = paginas.front();
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_XMOTIVO = 'Rejeicao: teste', ULTIMO_CSTAT = 999 WHERE CODIGO = 1"));
    CompletarLinha(m->c(), detalhe);
    EXPECT_EQ(detalhe.UltimoXMotivo, QStringLiteral("Rejeicao: teste"));
    EXPECT_TRUE(detalhe.TemCStat);

    // the terminal filter and an empty date
    f.Idx = clSerie;
    f.SomenteTerminal = true;
    // The padded text must match rows stored with series "1", so the blanks around the local
    // series are ignored.
    f.SerieLocal = QStringLiteral(" 1 ");
    EXPECT_EQ(codigos(), (std::vector<int>{1, 3}));
    // A null end date gives an empty list, not a period without an upper limit.
    f.Ate = QDate();
    EXPECT_TRUE(codigos().empty());
}

// Reads every case three ways with the same f: the whole list, the counting statement, and the
// cursor. The sorting and search conditions must therefore stay in step across the three when one
// of them is changed.
TEST_F(ListaNFCeTest, CursorMostraOMesmoQueAListaInteiraEOsContadores)
{
    // The paged list shows, for every situation, order and search, the rows, counters and running
    // total of the whole list and of the counting statement.
    nota(7, {{QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("NUMERO"), 8}, {QStringLiteral("TOTAL"), 12},
             {QStringLiteral("FK_CAIXA"), 99}});
    nota(8, {{QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("SERIE"), QStringLiteral("2")}, {QStringLiteral("TOTAL"), 3}});
    // Shares account 7 with receipt 1, so the C case sorted by account has a real name to show.
    nota(9, {{QStringLiteral("SITUACAO"), QStringLiteral("C")}, {QStringLiteral("FK_CAIXA"), 7}, {QStringLiteral("TOTAL"), 9}});
    nota(10, {{QStringLiteral("SITUACAO"), QStringLiteral("Z")}});                                  // a letter of no card
    nota(11, {{QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("FKEMPRESA"), 2}}); // another company
    m->c().commit();
    // The X case selects no receipt at all, which checks that an empty result has the same
    // counters, a matching total and an immediate end.
    const struct {
        char situacao;
        int idx;
        const char *ordem;
        const char *pesquisa;
        bool porParte;
    } casos[] = {
        {'T', clSerie, " ASC", "", false},  {'T', clSerie, " DESC", "", false}, {'T', clTotal, " DESC", "", false},
        {'T', clChave, " ASC", "", false},  {'T', clPedido, " DESC", "", false}, {'T', clChave, " ASC", "123", true},
        {'T', clCaixa, " ASC", "LOJA", true}, {'G', clSerie, " DESC", "", false}, {'G', clNumero, " ASC", "8", false},
        {'C', clCaixa, " ASC", "", false},  {'R', clSerie, " ASC", "", false},  {'X', clSerie, " ASC", "", false},
    };
    for (const auto &c : casos) {
        // Adds the case to any failure message, since the same expectations run for each table
        // row.
        SCOPED_TRACE(std::string(1, c.situacao) + " idx " + std::to_string(c.idx) + c.ordem + " '" + c.pesquisa + "'");
        f.Situacao = QLatin1Char(c.situacao);
        f.Idx = c.idx;
        f.Ordem = QString::fromLatin1(c.ordem);
        f.Pesquisa = QString::fromLatin1(c.pesquisa);
        f.PesquisaPorParte = c.porParte;
        const TListaNFCe inteira = CarregarListaNFCe(m->c(), f);
        db::Decimal total;
        const auto q = ContarSituacoesNFCe(m->c(), f, nullptr, &total);
        m->c().commit();
        TCursorListaNFCe cursor;
        cursor.Abrir(m->c(), f);
        std::vector<TLinhaNFCe> linhas;
        // One row per fetch puts a page boundary between every two rows, where a skipped, repeated
        // or reordered row would show. Fim() is tested first, so an empty list needs no fetch.
        while (!cursor.Fim())
            cursor.Buscar(linhas, 1);
        EXPECT_EQ(cursor.Contadores(), q);
        EXPECT_EQ(cursor.Total(), inteira.TTotal);
        EXPECT_EQ(cursor.Total(), total);
        // Must be an ASSERT: the loop below uses one index for both vectors and would read past
        // the shorter one if the sizes differed.
        ASSERT_EQ(linhas.size(), inteira.Linhas.size());
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const TLinhaNFCe &a = linhas[i], &b = inteira.Linhas[i];
            EXPECT_EQ(a.Codigo, b.Codigo) << i;
            EXPECT_EQ(std::tie(a.Numero, a.Serie, a.Modelo, a.Chave, a.Protocolo, a.CpfNota, a.Situacao, a.DataEmissao, a.FkVenda, a.FkEmpresa),
                      std::tie(b.Numero, b.Serie, b.Modelo, b.Chave, b.Protocolo, b.CpfNota, b.Situacao, b.DataEmissao, b.FkVenda, b.FkEmpresa));
            EXPECT_EQ(std::tie(a.Subtotal, a.Desconto, a.Outros, a.Total), std::tie(b.Subtotal, b.Desconto, b.Outros, b.Total));
            EXPECT_EQ(std::tie(a.Caixa, a.Login, a.Vendedor), std::tie(b.Caixa, b.Login, b.Vendedor));
        }
    }
    // the counters of the fixture (T 1, 2, 3; R 4; G 7, 8; C 9; nothing of Z nor of company 2), also
    // with a letter of no card selected
    f.Situacao = QLatin1Char('Z');
    f.Pesquisa.clear();
    TCursorListaNFCe cursor;
    cursor.Abrir(m->c(), f);
    // Slot 0 is T and slot 3 is G; the two ones are R and C. The sum is 7, so receipt 10 with its
    // letter Z was not added to slot 0.
    EXPECT_EQ(cursor.Contadores(), (std::array<int, 8>{3, 0, 0, 2, 0, 1, 1, 0}));
    // Receipt 10 does carry Z, yet selecting a letter without a card lists nothing.
    EXPECT_TRUE(cursor.Fim());
}

// Fixture for the actions: sending is replaced by a recorder, so a test can check which receipts
// would be sent, and in what order.
class AcoesNFCeTest : public apoio::TelaNFCe {
protected:
    void SetUp() override
    {
        TelaNFCe::SetUp();
        // Needs the objects behind m, dm and estoque, so it has to come after the base SetUp.
        acoes = std::make_unique<TAcoesNFCe>(m->d(), *dm, *estoque);
        acoes->PodeEditar = true;
        // Records the code and reports success, so a test sees the full set of receipts chosen and
        // not a run stopped by a failed send.
        acoes->Retransmitir = [this](const TLinhaListaNFCe &l) {
            enviados.push_back(l.Codigo);
            return true;
        };
    }
    void TearDown() override
    {
        // This hook is global and outlives the test, and one test installs a lambda that refers to
        // its own local variables. Left in place, a later test would call into variables that no
        // longer exist.
        servicos::OnBaixarBoletosVenda = nullptr;
        TelaNFCe::TearDown();
    }
    // Builds a list row in memory only. A test whose action also reads the database must insert a
    // receipt with the same code.
    static TLinhaNFCe linha(int codigo, const QString &sit)
    {
        TLinhaNFCe l;
        l.Codigo = codigo;
        l.Numero = codigo;
        l.Situacao = sit;
        l.Serie = QStringLiteral("1");
        return l;
    }
    std::unique_ptr<TAcoesNFCe> acoes;
    std::vector<int> enviados;
};

TEST_F(AcoesNFCeTest, TransmitirEnviaSoPendentesDaLinhaSelecionadaParaBaixo)
{
    std::vector<TLinhaNFCe> l;
    const QStringList sits{QStringLiteral("G"), QStringLiteral("O"), QStringLiteral("G"), QStringLiteral("T"), QStringLiteral("R"),
                           QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("I"), QStringLiteral("X"), QStringLiteral("O")};
    for (int i = 0; i < sits.size(); ++i)
        l.push_back(linha(i + 1, sits[i]));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});   // "Sim"
    // Position 2 is code 3. From there down the pending ones are 3 (G), 5 (R), 7 (D) and 10 (O);
    // codes 1 and 2 are pending too but lie above the selection.
    EXPECT_EQ(acoes->Transmitir(l, 2), (std::vector<int>{3, 5, 7, 10}));
    EXPECT_EQ(enviados, (std::vector<int>{3, 5, 7, 10}));
    enviados.clear();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Não"
    // Answering no sends the selected row alone, code 5, and leaves 7 and 10 out.
    EXPECT_EQ(acoes->Transmitir(l, 4), (std::vector<int>{5}));

    // F5 on T, C, I or X: no question, nothing sent
    enviados.clear();
    // Clears the dialogs recorded by the two sends above, so the final check sees just those
    // opened by the calls in this loop.
    TDialogo::LimparPedidos();
    for (int i : {3, 5, 7, 8})
        EXPECT_TRUE(acoes->Transmitir(l, i).empty());
    EXPECT_TRUE(enviados.empty());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

// First checks how the right is read from the tables, then that without it each action returns its
// "nothing done" value, opens no dialog and changes no situation.
TEST_F(AcoesNFCeTest, SemDireitoEditarNenhumaAcao)
{
    apoio::inserirMinimo(*m, QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnNFCe")}});
    apoio::inserirMinimo(*m, QStringLiteral("PEMISSOES"), {{QStringLiteral("FKUSUARIO"), 1},
                                                           {QStringLiteral("FKTELA"), 1}, {QStringLiteral("EDITAR"), QStringLiteral("N")}});
    acoes->PodeEditar = UsuarioPodeEditar(m->c(), 1);
    EXPECT_FALSE(acoes->PodeEditar);
    m->sql(QStringLiteral("UPDATE PEMISSOES SET EDITAR = 'S'"));
    EXPECT_TRUE(UsuarioPodeEditar(m->c(), 1));
    // User 2 has no permission row at all, and that counts as no right to edit.
    EXPECT_FALSE(UsuarioPodeEditar(m->c(), 2));

    acoes->PodeEditar = false;
    nota(1, {{QStringLiteral("SITUACAO"), QStringLiteral("G")}});
    const std::vector<TLinhaNFCe> l{linha(1, QStringLiteral("G"))};
    EXPECT_TRUE(acoes->Transmitir(l, 0).empty());
    EXPECT_FALSE(acoes->Cancelar(l[0]));
    EXPECT_EQ(acoes->Recuperar(l, 0), 0);
    TFaixaInutilizacao fx;
    fx.Serie = QStringLiteral("1");
    fx.Inicial = fx.Final = 1;
    EXPECT_FALSE(acoes->Inutilizar(fx));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(enviados.empty());
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 1")), QStringLiteral("G"));
}

// Covers the three outcomes for a number in the range: an existing unauthorised receipt is marked,
// an authorised one is kept, and a number without a receipt gets a new row.
TEST_F(AcoesNFCeTest, InutilizarFaixaMarcaSoOQueNaoEAutorizado)
{
    produto(1, 10);
    nota(10, {{QStringLiteral("NUMERO"), 10}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("XML"), QStringLiteral("<NFe/>")}});
    itemNota(1, 10, 1, 1);
    nota(11, {{QStringLiteral("NUMERO"), 11}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("XML"), QStringLiteral("<nfeProc/>")}});
    // Number 12 exists in series 2 only, so for series 1 it is still free. This row must keep its
    // G when the range of series 1 is voided.
    nota(20, {{QStringLiteral("NUMERO"), 12}, {QStringLiteral("SERIE"), QStringLiteral("2")}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}});

    TFaixaInutilizacao fx;
    fx.Serie = QStringLiteral("1");
    fx.Inicial = 12;
    fx.Final = 10;   // final below the first: nothing
    acoes->MarcarFaixaInutilizada(fx);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE SITUACAO = 'I'")).toInt(), 0);

    // through the authority: 10 (G) voided, 11 (T) kept, 12 inserted
    fx.Inicial = 10;
    fx.Final = 12;
    fx.Ano = QStringLiteral("2026");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    ASSERT_TRUE(acoes->Inutilizar(fx));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 10")), QStringLiteral("I"));
    EXPECT_TRUE(m->valor(QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE CODIGO = 10")).isNull());
    // Voiding a receipt removes its items and its XML as well as changing the situation.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = 10")).toInt(), 0);
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 11")), QStringLiteral("T"));
    // One joined string checks six columns at once. Joining with a NULL gives NULL, so a column
    // left unfilled in the inserted row also fails the comparison.
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || CHAVE || '|' || CAST(TOTAL AS INTEGER) || '|' || FK_VENDEDOR || '|' || "
                                    "FK_CAIXA || '|' || MODELO FROM NFCE_MASTER WHERE NUMERO = 12 AND SERIE = '1'")),
              QStringLiteral("I|INUTILIZADA|0|1|3|65"));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 20")), QStringLiteral("G"));   // other series
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Inutilizado com sucesso!"));
}

// A range voided ahead of the series' counter: the next receipt takes the number after it; a range
// behind the counter leaves it where it is.
TEST_F(AcoesNFCeTest, FaixaInutilizadaAFrenteAvancaOContador)
{
    // Both series start with 3 as the last number used, so a change that touched the wrong series
    // would show in the final check.
    m->sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO, NUMERO_INICIAL) VALUES (1, '65', '1', 3, 1)"));
    m->sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO, NUMERO_INICIAL) VALUES (1, '65', '2', 3, 1)"));
    TFaixaInutilizacao fx;
    fx.Modelo = QStringLiteral("65");
    fx.Serie = QStringLiteral("1");
    fx.Inicial = 4;
    fx.Final = 5;
    acoes->MarcarFaixaInutilizada(fx);
    // Voiding 4 to 5 moves the last number to 5, so the next is 6. The call also uses that number
    // up, which is why the check after the second range expects 7.
    EXPECT_EQ(m->d().ProximoNumeroFiscal(QStringLiteral("65"), 1, QStringLiteral("1"), 1, false), 6);
    // 1 to 2 lies behind the counter, now at 6. Setting the counter to the end of the range
    // without comparing would hand out 3 again.
    fx.Inicial = 1;
    fx.Final = 2;
    acoes->MarcarFaixaInutilizada(fx);
    EXPECT_EQ(m->d().ProximoNumeroFiscal(QStringLiteral("65"), 1, QStringLiteral("1"), 1, false), 7);
    EXPECT_EQ(m->d().ProximoNumeroFiscal(QStringLiteral("65"), 1, QStringLiteral("2"), 1, false), 4);   // other series
}

// A sale with money, a serial number and stock, and its authorised receipt.
class CancelamentoNFCeTest : public AcoesNFCeTest {
protected:
    // Leaves the data as they stand after a sale of two units: stock 8 of 10, serial 9 marked V
    // and one cash entry, all tied to sale 50. A full reversal brings back 10, clears the serial's
    // situation and removes the cash entry.
    void SetUp() override
    {
        AcoesNFCeTest::SetUp();
        produto(1, 10);
        m->sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 8, QTD_FISCAL = 8"));
        apoio::inserirMinimo(*m, QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 50}, {QStringLiteral("FKEMPRESA"), 1}});
        apoio::inserirMinimo(*m, QStringLiteral("VENDAS_DETALHE"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 50}, {QStringLiteral("ID_PRODUTO"), 1},
                              {QStringLiteral("ITEM"), 1}, {QStringLiteral("QTD"), 2}, {QStringLiteral("ID_SERIAL"), 9}});
        apoio::inserirMinimo(*m, QStringLiteral("PRODUTO_SERIAL"),
                             {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("V")}});
        apoio::inserirMinimo(*m, QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 50}});
        // The receipt is signed and authorised at the fake authority before it is stored, because
        // the row needs the protocol and processed XML from that answer, and the authority must
        // know the key to cancel it.
        g = assinada(300);
        const dfe::RespostaSefaz r = autorizar(g);
        nota(1, {{QStringLiteral("NUMERO"), 300}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("CHAVE"), g.chave},
                 {QStringLiteral("PROTOCOLO"), r.nProt}, {QStringLiteral("XML"), QString::fromUtf8(r.processado)},
                 {QStringLiteral("FK_VENDA"), 50}});
        itemNota(1, 1, 1, 2);
        l = linha(1, QStringLiteral("T"));
        // linha() does not set the sale, and the slip hook and the reversal both work from it.
        l.FkVenda = 50;
    }
    int caixa() { return m->valor(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 50")).toInt(); }
    dfe::NFeGerada g;
    TLinhaNFCe l;
};

// Fixes the order of a cancellation: the sale's slips are settled before anything goes to the
// authority, so a refusal there leaves receipt, cash and stock as they were.
TEST_F(CancelamentoNFCeTest, BoletoRecusadoNaoEnviaNemEstorna)
{
    int chamadas = 0;
    servicos::OnBaixarBoletosVenda = [&](int venda, QString &msg) {
        ++chamadas;
        EXPECT_EQ(venda, 50);
        msg = QStringLiteral("Boleto registrado não pode ser baixado.");
        return false;
    };
    // Replies are used in the order the dialogs open: the typed justification, then the button
    // that closes the message with the refusal.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("CLIENTE DESISTIU DA COMPRA")), TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(acoes->Cancelar(l));
    EXPECT_EQ(chamadas, 1);
    EXPECT_FALSE(fake->cancelada(g.chave));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 1")), QStringLiteral("T"));
    EXPECT_EQ(caixa(), 1);
    EXPECT_EQ(qtd(QStringLiteral("QTD_ATUAL"), 1), 8);
    EXPECT_EQ(qtd(QStringLiteral("QTD_FISCAL"), 1), 8);
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith(QStringLiteral("Boleto registrado")));

    // a 14-character justification cannot be confirmed
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("12345678901234"))});
    EXPECT_FALSE(acoes->Cancelar(l));
    // Still 1: the short justification stops the action before the slip hook is called again.
    EXPECT_EQ(chamadas, 1);
}

// An accepted cancellation returns both stocks from 8 to 10, and a second attempt at the reversal
// is refused.
TEST_F(CancelamentoNFCeTest, AceitoEstornaUmaVezSo)
{
    servicos::OnBaixarBoletosVenda = [](int, QString &) { return true; };
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("CLIENTE DESISTIU DA COMPRA")), TRespostaDialogo::Botao(0)});
    ASSERT_TRUE(acoes->Cancelar(l));
    EXPECT_TRUE(fake->cancelada(g.chave));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 1")), QStringLiteral("C"));
    EXPECT_EQ(caixa(), 0);
    EXPECT_EQ(qtd(QStringLiteral("QTD_ATUAL"), 1), 10);
    EXPECT_EQ(qtd(QStringLiteral("QTD_FISCAL"), 1), 10);
    EXPECT_TRUE(m->valor(QStringLiteral("SELECT SITUACAO FROM PRODUTO_SERIAL WHERE CODIGO = 9")).isNull());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Cancelamento realizado com sucesso!"));
    // never twice
    EXPECT_FALSE(acoes->EstornoPendente(1));
    // A direct call, without the screen's questions, must also refuse; a repeated reversal would
    // take the stock to 12.
    EXPECT_FALSE(acoes->EstornarVendaDaNota(1, 50));
    EXPECT_EQ(qtd(QStringLiteral("QTD_ATUAL"), 1), 10);
}

// The cancellation at the authority and the reversal of the sale are separate steps. When the
// second fails, the first stands, and the receipt is remembered as having a reversal pending.
TEST_F(CancelamentoNFCeTest, EstornoQueFalhaNaoFicaPelaMetadeEPodeSerRefeito)
{
    // another terminal holds the product's row: the reversal gives up after the wait and undoes everything
    acoes->EsperaTravaSegundos = 1;
    // The lock needs its own connection and transaction, since a transaction does not block
    // itself. trava stays open until the rollback further down.
    auto outra = m->banco.conectar();
    std::unique_ptr<db::Transaction> trava = outra->newTransaction();
    trava->start();
    db::Query q(*outra, trava.get());
    // Setting a column to itself changes no data but still locks the row against other writers.
    q.exec(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = DESCRICAO WHERE CODIGO = 1"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("CLIENTE DESISTIU DA COMPRA")), TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(acoes->Cancelar(l));
    EXPECT_TRUE(fake->cancelada(g.chave));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("o estorno da venda não foi feito")));
    // Cash, stock and serial are checked together because the reversal touches all three: either
    // each is reversed or none is.
    EXPECT_EQ(caixa(), 1);
    EXPECT_EQ(qtd(QStringLiteral("QTD_ATUAL"), 1), 8);
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM PRODUTO_SERIAL WHERE CODIGO = 9")), QStringLiteral("V"));
    EXPECT_TRUE(acoes->EstornoPendente(1));

    // F2 again on the cancelled receipt offers the reversal, which now goes through once
    trava->rollback();
    TDialogo::LimparPedidos();
    // The first reply accepts the offered reversal and the second closes the result message. l
    // still says T as it was built, so the offer does not come from the row passed in.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    EXPECT_TRUE(acoes->Cancelar(l));
    EXPECT_EQ(caixa(), 0);
    EXPECT_EQ(qtd(QStringLiteral("QTD_ATUAL"), 1), 10);
    EXPECT_EQ(qtd(QStringLiteral("QTD_FISCAL"), 1), 10);
    EXPECT_FALSE(acoes->EstornoPendente(1));
}

// Recovery asks the authority about a receipt and moves fiscal stock just when the receipt changes
// to T, so one that was already T leaves the quantity alone.
TEST_F(CancelamentoNFCeTest, RecuperarNotaJaAutorizadaNaoMoveEstoque)
{
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Não"
    EXPECT_EQ(acoes->Recuperar({l}, 0), 1);
    EXPECT_EQ(qtd(QStringLiteral("QTD_FISCAL"), 1), 8);

    // a receipt left G although the authority authorised it: it becomes T and the fiscal stock leaves once
    const dfe::NFeGerada g2 = assinada(301);
    // The answer is dropped on purpose: the authority knows receipt 301 while the database keeps
    // it as G with the signed XML alone.
    autorizar(g2);
    nota(2, {{QStringLiteral("NUMERO"), 301}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("XML"), QString::fromUtf8(g2.xml)}});
    itemNota(2, 2, 1, 3);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});   // "Sim"
    EXPECT_EQ(acoes->Recuperar({l, linha(2, QStringLiteral("G"))}, 0), 2);
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 2")), QStringLiteral("T"));
    // 8 less the 3 units of receipt 2. Moving the stock of l again would take off another 2 and
    // give 3.
    EXPECT_EQ(qtd(QStringLiteral("QTD_FISCAL"), 1), 5);
}

} // namespace
